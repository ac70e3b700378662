#include "registration/register_body.h"

#include <cstdio>

namespace fsulink::registration {

namespace {

constexpr std::string_view kBodyHead = "{\"deviceId\": \"";
constexpr std::string_view kBodyTail = "\"}";

// Length of the UTF-8 sequence that starts at text[at], or 0 when it is not a valid one
// (overlong forms, surrogates and values above U+10FFFF included).
size_t utf8_sequence(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xbf) return 0;
  }
  return length;
}

void append_escaped(std::string& out, char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  if (static_cast<unsigned char>(c) < 0x20) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
    out += escape;
  } else {
    out += c;
  }
}

}  // namespace

std::optional<std::string> json_string_content(std::string_view id) {
  std::string out;
  out.reserve(id.size());
  for (size_t at = 0; at < id.size();) {
    const size_t length = utf8_sequence(id, at);
    if (length == 0) return std::nullopt;
    if (length == 1) {
      append_escaped(out, id[at]);
    } else {
      out.append(id.substr(at, length));
    }
    at += length;
  }
  return out;
}

std::optional<std::string> register_body(std::string_view device_id) {
  const std::optional<std::string> content = json_string_content(device_id);
  if (!content) return std::nullopt;
  if (kBodyHead.size() + content->size() + kBodyTail.size() >= kBodyCapacity) return std::nullopt;
  std::string body;
  body.reserve(kBodyCapacity);
  body.append(kBodyHead).append(*content).append(kBodyTail);
  return body;
}

}  // namespace fsulink::registration
