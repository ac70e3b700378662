// Value texts for the messages. Each helper has a buffer of its own per thread, wide
// enough for any float in "%f" (up to 47 characters), so no value text is ever cut.
#include "messages/value_text.h"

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

namespace fsulink::messages {

const char* int_value_text(int32_t value) {
  thread_local char text[kValueText];
  std::snprintf(text, sizeof text, "%ld", static_cast<long>(value));
  return text;
}

const char* float_value_text(float value) {
  thread_local char text[kValueText];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
  return text;
}

const char* float3_value_text(float value) {
  thread_local char text[kValueText];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(value));
  return text;
}

const char* time_now_text() {
  thread_local char text[100];
  const std::string now = platform::local_time_text(platform::system_clock().now_sec());
  std::snprintf(text, sizeof text, "%s", now.c_str());
  return text;
}

}  // namespace fsulink::messages

// The exported helpers hand out the same per-thread buffers, writable as the host expects.
extern "C" FSULINK_API char* Return_IntString(int32_t value) {
  return const_cast<char*>(fsulink::messages::int_value_text(value));
}

extern "C" FSULINK_API char* Return_FloatString(float value) {
  return const_cast<char*>(fsulink::messages::float_value_text(value));
}

extern "C" FSULINK_API char* Return_FloatString_three(float value) {
  return const_cast<char*>(fsulink::messages::float3_value_text(value));
}

extern "C" FSULINK_API char* return_time_string_so(void) {
  return const_cast<char*>(fsulink::messages::time_now_text());
}

// Turns the quoted value after the first occurrence of key into a bare JSON number.
extern "C" FSULINK_API void String_to_intstring(char* text, int /*length*/, const char* key) {
  if (text == nullptr || key == nullptr) return;
  char* at = std::strstr(text, key);
  if (at == nullptr) return;
  char* after = at + std::strlen(key);
  if (remove_next_quote(after)) remove_next_quote(after);
}
