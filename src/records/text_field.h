#pragma once
// The fixed-width text fields of the exported records: read within their width (a host
// may leave one unterminated) and written cut to the width less one, the rest cleared.
#include <algorithm>
#include <cstring>
#include <string_view>

namespace fsulink::records {

template <size_t N>
std::string_view field_text(const char (&field)[N]) {
  return {field, strnlen(field, N)};
}

template <size_t N>
void copy_field(char (&field)[N], std::string_view text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

}  // namespace fsulink::records
