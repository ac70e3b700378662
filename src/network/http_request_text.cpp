/*
 * Builds the full text of a JSON POST in one string. The headers are formatted into a fixed stack
 * buffer, then joined with the body, which is measured first because its length goes into
 * Content-Length. Unusable input gives nullopt rather than a partial request.
 */
#include "network/http_request_text.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace fsulink::network {

namespace {

// The peer reads this exact header set; the body follows the empty line without a line end.
constexpr char kRequestHead[] =
    "POST %s HTTP/1.1\r\n"
    "Accept-Encoding: gzip,deflate\r\n"
    "Content-Type: application/json;charset=UTF-8\r\n"
    "Content-Length: %zu\r\n"
    "Host: %s:%d\r\n"
    "Connection: Keep-Alive\r\n"
    "User-Agent: Apache-HttpClient/4.1.1 (java 1.5)\r\n"
    "\r\n";

bool holds_line_break(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

std::optional<std::string> post_request_text(const char* body, const char* host, int port,
                                             const char* path) {
  if (body == nullptr || host == nullptr || path == nullptr) return std::nullopt;
  // A line break in either value would end its header line early and turn the rest into further
  // headers. The body needs no such check, as its length is announced.
  if (holds_line_break(host) || holds_line_break(path)) return std::nullopt;
  const size_t body_length = std::strlen(body);
  char head[kRequestHeaderAllowance];
  const int head_length =
      std::snprintf(head, sizeof head, kRequestHead, path, body_length, host, port);
  // snprintf returns the length the full text needs, so a value at or above the buffer size means
  // the headers were cut.
  if (head_length < 0 || static_cast<size_t>(head_length) >= sizeof head) return std::nullopt;
  std::string text;
  text.reserve(static_cast<size_t>(head_length) + body_length);
  text.append(head, static_cast<size_t>(head_length));
  text.append(body, body_length);
  return text;
}

}  // namespace fsulink::network
