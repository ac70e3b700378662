/*
 * Decides how many payload bytes the log shows and builds the suffix giving the total size when
 * some are cut.
 */
#include "logging/payload_excerpt.h"

#include <cstdio>

namespace fsulink::logging {

namespace {

constexpr size_t kMaxUtf8Continuation = 3;

bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

PayloadExcerpt payload_excerpt(const char* text, size_t length, size_t total) {
  PayloadExcerpt out;
  if (text == nullptr || length <= kLoggedPayloadLimit) {
    out.shown = text == nullptr ? 0 : static_cast<int>(length);
    return out;
  }
  size_t cut = kLoggedPayloadLimit;
  // text[cut] is the first byte left out; while it continues a character, the cut moves back to
  // that character's start.
  for (size_t back = 0; back < kMaxUtf8Continuation && continuation_byte(text[cut]); ++back) {
    --cut;
  }
  out.shown = static_cast<int>(cut);
  std::snprintf(out.suffix, sizeof out.suffix, "... (%zu bytes)", total);
  return out;
}

}  // namespace fsulink::logging
