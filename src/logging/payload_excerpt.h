#pragma once
// How much of a message payload a run-log entry shows. A large site's frames run to
// 64 KiB each; logged whole (twice per frame) they would turn the 1 MiB log over every
// minute and its history would be gone. A payload up to 4 KiB is shown as it is;
// a longer one by its first 4 KiB and its total length, "... (516319 bytes)".
#include <cstddef>

namespace fsulink::logging {

inline constexpr size_t kLoggedPayloadLimit = 4096;

struct PayloadExcerpt {
  int shown = 0;         // bytes of the payload to print ("%.*s")
  char suffix[40] = {};  // printed right after them ("%s"); empty when all is shown
};

// text holds length printable bytes; total is the whole payload's length in bytes (the
// printable part may stop short of it at a zero byte). A cut falls between two UTF-8
// characters, never inside one.
PayloadExcerpt payload_excerpt(const char* text, size_t length, size_t total);

}  // namespace fsulink::logging
