// Value texts for the messages. Each helper has a buffer of its own per thread, wide
// enough for any float in "%f" (up to 47 characters), so no value text is ever cut.
#include <cstdio>
#include <string>

#include "fsulink.h"
#include "platform/clock.h"

namespace {
constexpr size_t kValueText = 64;
}

extern "C" FSULINK_API char* Return_IntString(int32_t value) {
  thread_local char IntString[kValueText];
  std::snprintf(IntString, sizeof IntString, "%ld", static_cast<long>(value));
  return IntString;
}

extern "C" FSULINK_API char* Return_FloatString(float value) {
  thread_local char IntString[kValueText];
  std::snprintf(IntString, sizeof IntString, "%f", static_cast<double>(value));
  return IntString;
}

extern "C" FSULINK_API char* Return_FloatString_three(float value) {
  thread_local char IntString[kValueText];
  std::snprintf(IntString, sizeof IntString, "%.3f", static_cast<double>(value));
  return IntString;
}

extern "C" FSULINK_API char* return_time_string_so(void) {
  thread_local char buf[100];
  const std::string text =
      fsulink::platform::local_time_text(fsulink::platform::system_clock().now_sec());
  std::snprintf(buf, sizeof buf, "%s", text.c_str());
  return buf;
}
