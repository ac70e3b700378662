#include "messages/data_point_frame.h"

namespace fsulink::messages {

std::optional<std::string> frame_data_point(std::string_view json) {
  if (json.size() > kMaxFramedJson) return std::nullopt;
  std::string frame;
  frame.reserve(kFrameHeader + json.size());
  frame.push_back(static_cast<char>(kDataPointType));
  frame.push_back(static_cast<char>((json.size() >> 8) & 0xff));
  frame.push_back(static_cast<char>(json.size() & 0xff));
  frame.append(json);
  return frame;
}

}  // namespace fsulink::messages
