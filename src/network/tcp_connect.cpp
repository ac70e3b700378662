#include "network/tcp_connect.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "fsulink.h"
#include "network/wait_for.h"
#include "platform/boundary.h"
#include "platform/files.h"

namespace fsulink::network {

namespace {

// The exchange treats descriptors 0 and below as "no connection", and the registration
// prints to standard output: a socket must never take the place of 0, 1 or 2, which a
// host that closed them leaves free.
platform::UniqueFd above_standard_descriptors(platform::UniqueFd fd) {
  if (fd.get() > STDERR_FILENO) return fd;
  return platform::UniqueFd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
}

bool set_non_blocking(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  return ::fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

// poll, not select: a host with many open files hands out descriptors of 1024 and
// above, which an fd_set cannot hold.
bool connected_within(int fd, std::chrono::milliseconds wait) {
  if (!wait_for(fd, POLLOUT, wait)) return false;
  int pending = 0;
  socklen_t len = sizeof pending;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &len) == 0 && pending == 0;
}

}  // namespace

int connect_tcp(const char* address, int port, std::chrono::milliseconds wait) {
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<uint16_t>(port & 0xffff));
  if (address == nullptr || ::inet_aton(address, &server.sin_addr) == 0) return -1;

  platform::UniqueFd fd = above_standard_descriptors(
      platform::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)));
  if (!fd.valid() || !set_non_blocking(fd.get(), true)) return -1;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
    if (errno != EINPROGRESS || !connected_within(fd.get(), wait)) return -1;
  }
  if (!set_non_blocking(fd.get(), false)) return -1;
  return fd.release();
}

}  // namespace fsulink::network

extern "C" FSULINK_API int TCP_connect_socket(const char* address, int port) {
  return fsulink::platform::guarded("TCP_connect_socket", -1, [&] {
    return fsulink::network::connect_tcp(address, port, fsulink::network::kConnectWait);
  });
}
