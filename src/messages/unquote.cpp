#include <cstring>

#include "fsulink.h"

namespace {

// Removes the first double quote at or after from; false when there is none.
bool remove_next_quote(char* from) {
  char* quote = std::strchr(from, '"');
  if (quote == nullptr) return false;
  std::memmove(quote, quote + 1, std::strlen(quote + 1) + 1);
  return true;
}

}  // namespace

// Turns the quoted value after the first occurrence of key into a bare JSON number.
extern "C" FSULINK_API void String_to_intstring(char* text, int /*length*/, const char* key) {
  if (text == nullptr || key == nullptr) return;
  char* at = std::strstr(text, key);
  if (at == nullptr) return;
  char* after = at + std::strlen(key);
  if (remove_next_quote(after)) remove_next_quote(after);
}
