#include "logging/status_line.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "fsulink.h"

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
  char next[fsulink::logging::kStatusBuffer] = {};
  va_list args;
  va_start(args, format);
  std::vsnprintf(next, fsulink::logging::kStatusBuffer - 1, format, args);
  va_end(args);
  auto& s = fsulink::logging::status();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::memcpy(s.text, next, sizeof next);
  return 1;
}

extern "C" FSULINK_API char* READ_MQTT_WEB_LOG(void) {
  thread_local char copy[fsulink::logging::kStatusBuffer];
  auto& s = fsulink::logging::status();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::memcpy(copy, s.text, sizeof copy);
  return copy;
}
