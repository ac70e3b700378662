#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cloud_console {

// One data-point frame: type byte, 16-bit big-endian length, that many bytes of JSON.
struct Frame {
  unsigned char head[3];
  size_t length;
  std::string_view body;
};

// The frames of a payload, or an explanation in why of why it is not a sequence of frames.
std::optional<std::vector<Frame>> split_frames(std::string_view payload, std::string& why);

// The frame's header line: what it came as, its place among count, its header bytes and
// length.
void say_frame_header(const char* what, const Frame& f, size_t index, size_t count);

}  // namespace cloud_console
