#pragma once
// One TCP connection to a server given as a dotted IPv4 address, made without blocking
// longer than a bounded wait.
#include <chrono>

namespace fsulink::network {

// How long a connection may take to complete.
inline constexpr std::chrono::milliseconds kConnectWait{5000};

// A connected socket in blocking mode, always on a descriptor above 2, or -1. Only the
// low 16 bits of port are used. Nothing is logged.
int connect_tcp(const char* address, int port, std::chrono::milliseconds wait);

}  // namespace fsulink::network
