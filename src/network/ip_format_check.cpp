#include <cstdio>
#include <cstring>

#include "fsulink.h"

namespace {

constexpr size_t kShortestAddress = 7;  // "0.0.0.0"
constexpr size_t kLongestAddress = 15;  // "255.255.255.255"
constexpr char kAnyAddress[] = "0.0.0.0";
constexpr char kBroadcastAddress[] = "255.255.255.255";

bool in_octet_range(int n) { return n >= 0 && n <= 255; }

}  // namespace

// The codes are tested in this order; callers take 0 to mean "use the text as it is".
extern "C" FSULINK_API int IP_FORMAT_CHECK(const char* text) {
  if (text == nullptr) return -1;
  const size_t len = strnlen(text, kLongestAddress + 1);
  if (len < kShortestAddress || len > kLongestAddress) return -2;
  int a = 0;
  int b = 0;
  int c = 0;
  int d = 0;
  // Safe with %d: at most 15 characters, so no number can leave the range of int.
  if (std::sscanf(text, "%d.%d.%d.%d", &a, &b, &c, &d) != 4) return -3;
  if (std::strcmp(text, kAnyAddress) == 0) return -4;
  if (std::strcmp(text, kBroadcastAddress) == 0) return -5;
  if (!in_octet_range(a) || !in_octet_range(b) || !in_octet_range(c) || !in_octet_range(d)) {
    return -6;
  }
  return 0;
}
