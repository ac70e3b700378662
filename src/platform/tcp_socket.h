#pragma once
// Finding and tuning the TCP socket that a library opened inside this process. Paho's
// synchronous client does not hand out its socket, so the session finds it as the one
// TCP socket that appeared during the connect and has the broker at its far end.
#include <sys/types.h>

#include <optional>
#include <vector>

namespace fsulink::platform {

// The inodes of the sockets this process holds now (from /proc/self/fd), sorted.
std::vector<ino_t> socket_inodes();

struct SocketRef {
  int fd = -1;
  ino_t inode = 0;
};

// The one connected TCP socket whose inode is not in before and whose peer port is
// peer_port; nullopt when there is none or more than one, so a socket of the host is
// never taken for the session's.
std::optional<SocketRef> find_new_tcp_socket(const std::vector<ino_t>& before, int peer_port);

// True while fd still names the socket of ref (a closed and reused number does not).
bool still_refers_to(const SocketRef& ref);

// Sends small messages at once instead of holding them back until earlier data is
// acknowledged; safe to call from any thread, also while another thread closes the socket.
bool set_tcp_nodelay(const SocketRef& ref);
// Asks the kernel to acknowledge received data at once instead of delaying the
// acknowledgment; the kernel drops the request again by itself, so it is renewed after
// each message that the peer is waiting for an acknowledgment of.
bool set_tcp_quickack(int fd);

}  // namespace fsulink::platform
