#pragma once
// The platform's data-point frame: type byte 3, the JSON text's length as 16 bits
// big-endian, then the text without a terminator.
#include <optional>
#include <string>
#include <string_view>

namespace fsulink::messages {

inline constexpr unsigned char kDataPointType = 3;
inline constexpr size_t kFrameHeader = 3;
inline constexpr size_t kMaxFramedJson = 65535;  // what the length field can describe

// Writes the type byte and the length of a JSON text of json_length bytes (at most
// kMaxFramedJson) into the frame's first kFrameHeader bytes.
inline void write_frame_header(char* frame, size_t json_length) {
  frame[0] = static_cast<char>(kDataPointType);
  frame[1] = static_cast<char>((json_length >> 8) & 0xff);
  frame[2] = static_cast<char>(json_length & 0xff);
}

// nullopt when the text is too long for the length field: such a frame is never sent.
inline std::optional<std::string> frame_data_point(std::string_view json) {
  if (json.size() > kMaxFramedJson) return std::nullopt;
  std::string frame(kFrameHeader, '\0');
  frame.reserve(kFrameHeader + json.size());
  write_frame_header(frame.data(), json.size());
  frame.append(json);
  return frame;
}

}  // namespace fsulink::messages
