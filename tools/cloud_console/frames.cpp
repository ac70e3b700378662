/*
 * Cuts a payload into back-to-back frames, each a three-byte header followed by its body, and
 * prints the header line of a frame.
 */
#include "cloud_console/frames.h"

#include <cstdio>
#include <cstring>

#include "cloud_console/console_output.h"

namespace cloud_console {

namespace {

constexpr unsigned char kFrameType = 3;

}  // namespace

// One bad frame gives nullopt and drops the frames already cut; an empty payload gives an empty
// vector. The bodies are views into payload, so its bytes must outlive the frames.
std::optional<std::vector<Frame>> split_frames(std::string_view payload, std::string& why) {
  std::vector<Frame> frames;
  while (!payload.empty()) {
    if (payload.size() < 3) {
      why = "payload of " + std::to_string(payload.size()) + " bytes is shorter than a header";
      return std::nullopt;
    }
    Frame f{};
    std::memcpy(f.head, payload.data(), 3);
    if (f.head[0] != kFrameType) {
      char text[64];
      std::snprintf(text, sizeof text, "type byte is %02x, not %02x", f.head[0], kFrameType);
      why = text;
      return std::nullopt;
    }
    // High byte first: a header of 03 01 02 gives 1 << 8 | 2 = 258.
    f.length = static_cast<size_t>(f.head[1]) << 8 | f.head[2];
    // The size check above keeps this subtraction from wrapping below zero.
    if (payload.size() - 3 < f.length) {
      why = "length field says " + std::to_string(f.length) + ", payload carries " +
            std::to_string(payload.size() - 3);
      return std::nullopt;
    }
    f.body = payload.substr(3, f.length);
    frames.push_back(f);
    payload.remove_prefix(3 + f.length);
  }
  return frames;
}

void say_frame_header(const char* what, const Frame& f, size_t index, size_t count) {
  // index counts from 0, so index 1 of 3 prints as " 2/3"; a lone frame gets no number.
  std::string part = count > 1 ? " " + std::to_string(index + 1) + "/" + std::to_string(count) : "";
  say("%s frame%s: header %02x %02x %02x, length %zu (+3 = %zu bytes)", what, part.c_str(),
      f.head[0], f.head[1], f.head[2], f.length, f.length + 3);
}

}  // namespace cloud_console
