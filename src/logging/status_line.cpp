#include "logging/status_line.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "fsulink.h"
#include "platform/boundary.h"

namespace fsulink::logging {

namespace {

// The text is replaced as a whole under the lock, so a reader never copies a
// half-written one. shown is the buffer READ_MQTT_WEB_LOG hands out: the host keeps its
// pointer for as long as it likes, from any thread, so it lives as long as the process.
struct StatusLine {
  std::mutex mutex;
  char text[kStatusBuffer] = {};
  char shown[kStatusBuffer] = {};
};

StatusLine& status() {
  static auto* s = new StatusLine;
  return *s;
}

}  // namespace

std::string status_text() {
  StatusLine& s = status();
  std::lock_guard<std::mutex> lock(s.mutex);
  return std::string(s.text);
}

}  // namespace fsulink::logging

extern "C" FSULINK_API int WEB_LOG_WRITE(const char* format, ...) {
  // Formatted aside and swapped in whole: a reader never sees a text being written.
  char next[fsulink::logging::kStatusBuffer] = {};
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized): started on the line above
    std::vsnprintf(next, fsulink::logging::kStatusBuffer - 1, format, args);
    va_end(args);
  }
  fsulink::platform::guarded_void("WEB_LOG_WRITE", [&] {
    auto& s = fsulink::logging::status();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::memcpy(s.text, next, sizeof next);
  });
  return 1;
}

// The writers replace the text while the host may be reading what it was handed, so the
// host reads its own buffer, brought up to date at each call. A text that has not
// changed since is not written again: a reader on another thread is then never written
// under.
extern "C" FSULINK_API char* READ_MQTT_WEB_LOG(void) {
  auto& s = fsulink::logging::status();
  fsulink::platform::guarded_void("READ_MQTT_WEB_LOG", [&] {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (std::memcmp(s.shown, s.text, sizeof s.shown) != 0) {
      std::memcpy(s.shown, s.text, sizeof s.shown);
    }
  });
  return s.shown;
}
