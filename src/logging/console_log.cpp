/*
 * Builds time-stamped messages and hands them to the run log, and offers an assertion report on
 * top of that. MyLog passes its arguments to vmylog, which puts the stamp first and formats the
 * message into the rest of the same buffer. myassert sends its verdict through MyLog and, on
 * failure, prints the caller's detail separately.
 */
#include "logging/console_log.h"

#include <sys/time.h>

#include <algorithm>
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

// The time stamp and the message, cut at the buffer's end.
void vmylog(const char* format, va_list args) {
  char* msg_buf = fsulink::logging::thread_buffer<kMsgBuffer, MsgTag>();
  timeval tv{};
  gettimeofday(&tv, nullptr);
  const size_t used =
      fsulink::logging::format_time_stamp(msg_buf, kMsgBuffer, {tv.tv_sec, tv.tv_usec});
  if (format != nullptr && used < kMsgBuffer) {
    std::vsnprintf(msg_buf + used, kMsgBuffer - used, format, args);
  }
  SULOG_WRITE(kTag, 1, "%s\n", msg_buf);
  std::fflush(stdout);
}

}  // namespace

namespace fsulink::logging {

// A size of 0 returns before the first write, since there is no room even for the terminator.
size_t format_time_stamp(char* buf, size_t size, platform::WallTime t) {
  if (size == 0) return 0;
  buf[0] = '\0';
  const tm local = platform::local_time(t.sec);
  size_t used = std::strftime(buf, std::min(size, kStampMax), "%Y%m%d %H%M%S", &local);
  // Integer division drops the microseconds below a millisecond: 7042 gives 7, printed as ".007 ".
  const int n =
      std::snprintf(buf + used, size - used, ".%.3lu ", static_cast<unsigned long>(t.usec) / 1000);
  // snprintf returns the length it wanted, not what fitted. With size 18, the date takes 15 and 5
  // more are wanted, but only 2 fit, so used ends at 17, the terminator's index.
  if (n > 0) used += std::min(static_cast<size_t>(n), size - used - 1);
  return used;
}

}  // namespace fsulink::logging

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
