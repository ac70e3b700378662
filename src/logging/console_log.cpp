#include <sys/time.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "fsulink.h"
#include "logging/thread_buffer.h"
#include "platform/boundary.h"

namespace {

constexpr size_t kMsgBuffer = 10240;
constexpr size_t kStampMax = 80;
constexpr const char kTag[] = "Create Mqtt";
struct MsgTag {};

// Time stamp "%Y%m%d %H%M%S.mmm " and the message, cut at the buffer's end.
void vmylog(const char* format, va_list args) {
  char* msg_buf = fsulink::logging::thread_buffer<kMsgBuffer, MsgTag>();
  timeval tv{};
  gettimeofday(&tv, nullptr);
  const time_t sec = tv.tv_sec;
  tm local{};
  localtime_r(&sec, &local);
  size_t used = std::strftime(msg_buf, kStampMax, "%Y%m%d %H%M%S", &local);
  const int n = std::snprintf(msg_buf + used, kMsgBuffer - used, ".%.3lu ",
                              static_cast<unsigned long>(tv.tv_usec) / 1000);
  if (n > 0) used += static_cast<size_t>(n);
  if (format != nullptr && used < kMsgBuffer) {
    std::vsnprintf(msg_buf + used, kMsgBuffer - used, format, args);
  }
  SULOG_WRITE(kTag, 1, "%s\n", msg_buf);
  std::fflush(stdout);
}

}  // namespace

extern "C" FSULINK_API void MyLog(int /*level*/, const char* format, ...) {
  va_list args;
  va_start(args, format);
  fsulink::platform::guarded_void("MyLog", [&] { vmylog(format, args); });
  va_end(args);
}

extern "C" FSULINK_API void myassert(const char* file, int line, const char* description, int ok,
                                     const char* format, ...) {
  if (ok != 0) {
    MyLog(0, "Assertion succeeded, file %s, line %d, description: %s", file, line, description);
    return;
  }
  MyLog(1, "Assertion failed, file %s, line %d, description: %s\n", file, line, description);
  if (format == nullptr) return;
  // The detail goes to standard output only, not into the run log.
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}
