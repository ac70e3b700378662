#include "messages/upload/content_wrapper.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "messages/upload/data_point_frame.h"

namespace fsulink::messages {

namespace {

constexpr std::string_view kOpen = "{ \"content\": \"";
constexpr std::string_view kClose = "\" }";
constexpr size_t kLongestEscape = 6;  // \u00xx
constexpr char kHex[] = "0123456789abcdef";

// What json-c writes for a byte: kPlain, the byte itself; kBackslash, a backslash and the
// byte; kUnicode, \u00xx; else the letter of a short escape (\b \f \n \r \t).
constexpr uint8_t kPlain = 0;
constexpr uint8_t kBackslash = 1;
constexpr uint8_t kUnicode = 2;

constexpr std::array<uint8_t, 256> make_classes() {
  std::array<uint8_t, 256> c{};
  for (int b = 0; b < 0x20; ++b) c[b] = kUnicode;
  c['"'] = kBackslash;
  c['\\'] = kBackslash;
  c['/'] = kBackslash;
  c['\b'] = 'b';
  c['\f'] = 'f';
  c['\n'] = 'n';
  c['\r'] = 'r';
  c['\t'] = 't';
  return c;
}
constexpr std::array<uint8_t, 256> kClass = make_classes();

constexpr size_t escaped_size(uint8_t cls) {
  return cls == kPlain ? 1 : cls == kUnicode ? kLongestEscape : 2;
}

// Escapes one byte at out, which has room for escaped_size bytes; returns the end.
char* escape_byte(unsigned char c, char* out) {
  const uint8_t cls = kClass[c];
  if (cls == kPlain) {
    *out = static_cast<char>(c);
    return out + 1;
  }
  out[0] = '\\';
  if (cls == kBackslash) {
    out[1] = static_cast<char>(c);
    return out + 2;
  }
  if (cls != kUnicode) {
    out[1] = static_cast<char>(cls);
    return out + 2;
  }
  out[1] = 'u';
  out[2] = '0';
  out[3] = '0';
  out[4] = kHex[c >> 4];
  out[5] = kHex[c & 0xf];
  return out + kLongestEscape;
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool kWordScan = true;
#else
constexpr bool kWordScan = false;
#endif

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// High bit set in the bytes of w below n (for n up to 0x80); exact in the lowest such
// byte, which is all the scan needs (borrows only run towards higher bytes).
constexpr uint64_t bytes_below(uint64_t w, uint8_t n) { return (w - kOnes * n) & ~w & kHighs; }
constexpr uint64_t bytes_equal(uint64_t w, uint8_t b) { return bytes_below(w ^ (kOnes * b), 1); }

// The bytes of a little-endian word that need an escape.
constexpr uint64_t special_bytes(uint64_t w) {
  return bytes_below(w, 0x20) | bytes_equal(w, '"') | bytes_equal(w, '\\') | bytes_equal(w, '/');
}

// Escapes [in, stop) at out, which has room for kLongestEscape bytes per byte; returns
// the end. Eight bytes at a time where the text allows: a JSON text has a quote every
// few bytes, so the scan stops there and goes on from the byte after it.
char* escape_run(const unsigned char* in, const unsigned char* stop, char* out) {
  if (kWordScan) {
    while (stop - in >= 8) {
      uint64_t w = 0;
      std::memcpy(&w, in, sizeof w);
      std::memcpy(out, &w, sizeof w);  // room: 6 bytes per byte of a run of at least 8
      const uint64_t special = special_bytes(w);
      if (special == 0) {
        in += 8;
        out += 8;
        continue;
      }
      const int plain = __builtin_ctzll(special) / 8;
      const unsigned char c = in[plain];
      in += plain + 1;
      out += plain;
      if (kClass[c] == kBackslash) {  // the quotes of every key and string
        out[0] = '\\';
        out[1] = static_cast<char>(c);
        out += 2;
      } else {
        out = escape_byte(c, out);
      }
    }
  }
  while (in != stop) out = escape_byte(*in++, out);
  return out;
}

}  // namespace

void append_json_string_body(std::string& out, std::string_view text) {
  size_t written = out.size();
  // Writes into the room the caller reserved (at least one byte per byte of text).
  out.resize(std::max(out.capacity(), written + text.size()));
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const in_end = in + text.size();
  while (in != in_end) {
    const size_t room = out.size() - written;
    const size_t left = static_cast<size_t>(in_end - in);
    // A run that cannot overflow even if every byte took the longest escape goes without
    // a check per byte; the last bytes of an exactly sized buffer go one at a time.
    const size_t run = std::min(left, room / kLongestEscape);
    char* const start = &out[0] + written;
    if (run == 0) {
      if (room < escaped_size(kClass[*in])) {
        out.resize(out.size() + left + left / 2 + kLongestEscape);
        continue;
      }
      written += static_cast<size_t>(escape_byte(*in++, start) - start);
      continue;
    }
    written += static_cast<size_t>(escape_run(in, in + run, start) - start);
    in += run;
  }
  out.resize(written);
}

size_t wrapper_length(std::string_view snapshot_text) {
  size_t n = kOpen.size() + kClose.size();
  for (char c : snapshot_text) n += escaped_size(kClass[static_cast<unsigned char>(c)]);
  return n;
}

std::optional<std::string> frame_content(std::string_view snapshot_text, size_t expected_length) {
  std::string frame;
  frame.reserve(kFrameHeader +
                std::max(expected_length, kOpen.size() + snapshot_text.size() + kClose.size()));
  frame.append(kFrameHeader, '\0');
  frame.append(kOpen);
  append_json_string_body(frame, snapshot_text);
  frame.append(kClose);
  const size_t length = frame.size() - kFrameHeader;
  if (length > kMaxFramedJson) return std::nullopt;
  write_frame_header(frame.data(), length);
  return frame;
}

}  // namespace fsulink::messages
