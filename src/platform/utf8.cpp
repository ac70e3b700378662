#include "platform/utf8.h"

namespace fsulink::platform {

namespace {

// A lead byte's sequence: its length and the range its second byte must lie in (the
// range that keeps it from being overlong, a surrogate or past U+10FFFF); every later
// byte is a plain continuation byte.
struct Lead {
  size_t length;
  unsigned char second_low;
  unsigned char second_high;
};

constexpr Lead kNoSequence{0, 0, 0};

Lead lead_of(unsigned char lead) {
  if (lead < 0x80) return {1, 0, 0};
  if (lead >= 0xc2 && lead <= 0xdf) return {2, 0x80, 0xbf};
  if (lead == 0xe0) return {3, 0xa0, 0xbf};
  if (lead == 0xed) return {3, 0x80, 0x9f};
  if (lead >= 0xe1 && lead <= 0xef) return {3, 0x80, 0xbf};
  if (lead == 0xf0) return {4, 0x90, 0xbf};
  if (lead >= 0xf1 && lead <= 0xf3) return {4, 0x80, 0xbf};
  if (lead == 0xf4) return {4, 0x80, 0x8f};
  return kNoSequence;
}

bool in(unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; }

}  // namespace

size_t utf8_sequence_length(std::string_view text, size_t at) {
  if (at >= text.size()) return 0;
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const Lead lead = lead_of(byte(0));
  if (lead.length <= 1) return lead.length;
  if (text.size() - at < lead.length) return 0;
  if (!in(byte(1), lead.second_low, lead.second_high)) return 0;
  for (size_t k = 2; k < lead.length; ++k) {
    if (!in(byte(k), 0x80, 0xbf)) return 0;
  }
  return lead.length;
}

bool valid_utf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const size_t n = utf8_sequence_length(text, at);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

}  // namespace fsulink::platform
