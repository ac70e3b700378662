#pragma once
// The one request the HTTP JSON client sends: a POST of a JSON body, with the headers
// the registration server expects.
#include <cstddef>
#include <optional>
#include <string>

namespace fsulink::network {

// Room for the request line and the headers beside the body, terminator included.
inline constexpr size_t kRequestHeaderAllowance = 1024;

// The whole request text, or nullopt when it cannot be made: a null text, a host or path
// holding CR or LF (it would end the line and start a header of its own), or a request
// line and headers that do not fit the allowance.
std::optional<std::string> post_request_text(const char* body, const char* host, int port,
                                             const char* path);

}  // namespace fsulink::network
