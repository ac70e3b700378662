/*
 * Puts the 3-byte header in front of a JSON text, so 10 bytes of JSON give a 13-byte frame.
 */
#include "messages/data_point_frame.h"

namespace fsulink::messages {

std::optional<std::string> frame_data_point(std::string_view json) {
  if (json.size() > kMaxFramedJson) return std::nullopt;
  std::string frame(kFrameHeader, '\0');
  frame.reserve(kFrameHeader + json.size());
  write_frame_header(frame.data(), json.size());
  frame.append(json);
  return frame;
}

}  // namespace fsulink::messages
