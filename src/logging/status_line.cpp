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
// half-written one.
struct StatusLine {
  std::mutex mutex;
  char text[kStatusBuffer] = {};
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

// A copy private to the calling thread: the status buffer itself is replaced under its
// lock while the host may be reading.
extern "C" FSULINK_API char* READ_MQTT_WEB_LOG(void) {
  thread_local char copy[fsulink::logging::kStatusBuffer];
  fsulink::platform::guarded_void("READ_MQTT_WEB_LOG", [&] {
    auto& s = fsulink::logging::status();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::memcpy(copy, s.text, sizeof copy);
  });
  return copy;
}
