// Value texts for the messages. Each helper has a buffer of its own per thread, wide
// enough for any float in "%f" (up to 47 characters), so no value text is ever cut.
#include <cstdio>
#include <cstring>
#include <string>

#include "fsulink.h"
#include "platform/clock.h"

namespace {

constexpr size_t kValueText = 64;

// Removes the first double quote at or after from; false when there is none.
bool remove_next_quote(char* from) {
  char* quote = std::strchr(from, '"');
  if (quote == nullptr) return false;
  std::memmove(quote, quote + 1, std::strlen(quote + 1) + 1);
  return true;
}

}  // namespace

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

// Turns the quoted value after the first occurrence of key into a bare JSON number.
extern "C" FSULINK_API void String_to_intstring(char* text, int /*length*/, const char* key) {
  if (text == nullptr || key == nullptr) return;
  char* at = std::strstr(text, key);
  if (at == nullptr) return;
  char* after = at + std::strlen(key);
  if (remove_next_quote(after)) remove_next_quote(after);
}
