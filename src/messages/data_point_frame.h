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

// nullopt when the text is too long for the length field: such a frame is never sent.
std::optional<std::string> frame_data_point(std::string_view json);

}  // namespace fsulink::messages
