#include "network/ip_format_check.h"

#include <cstdlib>
#include <cstring>

#include "fsulink.h"

namespace {

constexpr size_t kShortestAddress = 7;  // "0.0.0.0"
constexpr size_t kLongestAddress = 15;  // "255.255.255.255"
constexpr char kAnyAddress[] = "0.0.0.0";
constexpr char kBroadcastAddress[] = "255.255.255.255";

bool in_octet_range(long n) { return n >= 0 && n <= 255; }

// Reads four numbers separated by points as the scan format "%d.%d.%d.%d" would: each
// may have leading blanks and a sign; what follows the fourth is not looked at. At most
// 15 characters reach here, so no number can overflow.
bool read_four_numbers(const char* text, long (&numbers)[4]) {
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && *p++ != '.') return false;
    char* end = nullptr;
    numbers[i] = std::strtol(p, &end, 10);
    if (end == p) return false;
    p = end;
  }
  return true;
}

}  // namespace

namespace fsulink::network {

int ip_format_code(const char* text) {
  if (text == nullptr) return -1;
  const size_t len = strnlen(text, kLongestAddress + 1);
  if (len < kShortestAddress || len > kLongestAddress) return -2;
  long numbers[4] = {};
  if (!read_four_numbers(text, numbers)) return -3;
  if (std::strcmp(text, kAnyAddress) == 0) return -4;
  if (std::strcmp(text, kBroadcastAddress) == 0) return -5;
  for (long n : numbers) {
    if (!in_octet_range(n)) return -6;
  }
  return 0;
}

}  // namespace fsulink::network

extern "C" FSULINK_API int IP_FORMAT_CHECK(const char* text) {
  return fsulink::network::ip_format_code(text);
}
