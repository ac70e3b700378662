// Finding a socket that a library opened, among the sockets of the process.
#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/files.h"

using fsulink::platform::UniqueFd;

namespace {

// A listening socket on a loopback port that the kernel picks. Connections are never accepted: the
// kernel completes them in the backlog, so connect_to() needs no second thread, and the process
// holds no server end that the search could come across.
class LoopbackListener {
 public:
  LoopbackListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_.get(), 8), 0);
    // Port 0 was bound, so the real number has to be read back, and turned from network to host
    // order.
    socklen_t len = sizeof addr;
    ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  int port() const { return port_; }
  UniqueFd connect_to() const {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
  }

 private:
  UniqueFd fd_;
  int port_ = 0;
};

int option(int fd, int name) {
  // Starts at 0, so a failed query reads as an option that is off.
  int value = 0;
  socklen_t len = sizeof value;
  ::getsockopt(fd, IPPROTO_TCP, name, &value, &len);
  return value;
}

TEST(TcpSocketTest, FindsTheOneNewSocketToThePortAndSetsItsOptions) {
  LoopbackListener broker;
  LoopbackListener other;
  // The order matters: this socket has the right port but is open before the inodes are listed,
  // "elsewhere" is new but has another port, and only "session" meets both conditions.
  UniqueFd old_one = broker.connect_to();
  const auto before = fsulink::platform::socket_inodes();
  UniqueFd elsewhere = other.connect_to();
  UniqueFd session = broker.connect_to();
  auto found = fsulink::platform::find_new_tcp_socket(before, broker.port());
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->fd, session.get());
  EXPECT_TRUE(fsulink::platform::still_refers_to(*found));
  EXPECT_EQ(option(session.get(), TCP_NODELAY), 0);
  EXPECT_TRUE(fsulink::platform::set_tcp_nodelay(*found));
  EXPECT_NE(option(session.get(), TCP_NODELAY), 0);
  EXPECT_TRUE(fsulink::platform::set_tcp_quickack(found->fd));
  // The number, closed and given to another socket, no longer refers to the session's.
  session = UniqueFd();
  // The kernel hands out the lowest free descriptor, so the number just closed comes back for a
  // different connection.
  UniqueFd reused = other.connect_to();
  ASSERT_EQ(reused.get(), found->fd);
  // The descriptor is open and valid, so the number alone could not tell the two sockets apart.
  EXPECT_FALSE(fsulink::platform::still_refers_to(*found));
  EXPECT_FALSE(fsulink::platform::set_tcp_nodelay(*found));
}

TEST(TcpSocketTest, TwoCandidatesOrNoneGiveNoSocket) {
  LoopbackListener broker;
  const auto before = fsulink::platform::socket_inodes();
  EXPECT_FALSE(fsulink::platform::find_new_tcp_socket(before, broker.port()).has_value());
  UniqueFd first = broker.connect_to();
  UniqueFd second = broker.connect_to();
  // Both sockets are new and go to the port; with nothing to choose between them, the search gives
  // none instead of guessing.
  EXPECT_FALSE(fsulink::platform::find_new_tcp_socket(before, broker.port()).has_value());
}

}  // namespace
