// Connecting to the registration server: a connected blocking socket or -1, a bounded
// wait, and descriptors the exchange can use whatever the host has open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "fsulink.h"
#include "support/mosquitto_broker.h"
#include "support/registration_server.h"

namespace {

using fsulink::testing::RegistrationServer;
using fsulink::testing::UnansweredPort;

bool is_blocking(int fd) { return (fcntl(fd, F_GETFL) & O_NONBLOCK) == 0; }

TEST(TcpConnect, GivesABlockingSocketToAListeningServer) {
  RegistrationServer server;
  const int fd = TCP_connect_socket("127.0.0.1", server.port());
  ASSERT_GT(fd, 2);
  EXPECT_TRUE(is_blocking(fd));
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  close(fd);
}

TEST(TcpConnect, UsesOnlyTheLowSixteenBitsOfThePort) {
  RegistrationServer server;
  const int fd = TCP_connect_socket("127.0.0.1", server.port() + 0x10000);
  EXPECT_GT(fd, 2);
  close(fd);
}

TEST(TcpConnect, RefusedOrUnusableAddressGivesMinusOne) {
  const int closed_port = fsulink::testing::free_loopback_port();
  EXPECT_EQ(TCP_connect_socket("127.0.0.1", closed_port), -1);
  for (const char* address : {"", "localhost", "127.0.0.1.5", "300.1.1.1"}) {
    EXPECT_EQ(TCP_connect_socket(address, closed_port), -1) << address;
  }
  EXPECT_EQ(TCP_connect_socket(nullptr, closed_port), -1);
}

TEST(TcpConnect, PortThatNeverAnswersGivesMinusOneAfterItsWait) {
  UnansweredPort silent;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(TCP_connect_socket("127.0.0.1", silent.port()), -1);
  const auto waited = std::chrono::steady_clock::now() - start;
  // It gave up on its wait, not on a refusal; the upper bound only guards a hang.
  EXPECT_GE(waited, std::chrono::milliseconds(4900));
  EXPECT_LT(waited, std::chrono::seconds(30));
}

// select() cannot watch a descriptor of 1024 or above; the connect must still work.
TEST(TcpConnect, WorksWhenTheHostHoldsMoreThan1024Descriptors) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max < 1200) GTEST_SKIP() << "descriptor limit " << limit.rlim_max;
  limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, 1200);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  RegistrationServer server;
  std::vector<int> held;
  while (held.empty() || held.back() < 1100)
    held.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int fd = TCP_connect_socket("127.0.0.1", server.port());
  EXPECT_GT(fd, 1100);
  close(fd);
  for (int h : held) close(h);
}

// A host that closed its standard descriptors leaves 0, 1 and 2 free; 0 means "no
// connection" to the exchange, and 1 would take the plug-in's standard output.
TEST(TcpConnect, NeverLandsOnAStandardDescriptor) {
  RegistrationServer server;
  const int saved_out = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 10);
  close(STDIN_FILENO);
  close(STDOUT_FILENO);
  const int fd = TCP_connect_socket("127.0.0.1", server.port());
  dup2(saved_out, STDOUT_FILENO);
  close(saved_out);
  EXPECT_GT(fd, 2);
  EXPECT_EQ(fcntl(STDIN_FILENO, F_GETFD), -1) << "descriptor 0 was left taken";
  close(fd);
}

}  // namespace
