#include "registration/register_body.h"

#include <cstdio>

#include "platform/utf8.h"

namespace fsulink::registration {

namespace {

constexpr std::string_view kBodyHead = "{\"deviceId\": \"";
constexpr std::string_view kBodyTail = "\"}";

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
    const size_t length = platform::utf8_sequence_length(id, at);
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
