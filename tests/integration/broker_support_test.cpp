// The test broker and the cloud-side client that the MQTT tests stand on.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "support/mosquitto_broker.h"
#include "support/mqtt_test_client.h"

using fsulink::testing::MosquittoBroker;
using fsulink::testing::MqttTestClient;

TEST(TestBroker, CarriesMessagesByteForByteAndRestartsOnItsPort) {
  MosquittoBroker broker;
  {
    MqttTestClient sub(broker.uri(), "sub");
    MqttTestClient pub(broker.uri(), "pub");
    ASSERT_TRUE(sub.subscribe("$dp"));
    const std::string payload("\x03\x00\x02{}", 5);
    ASSERT_TRUE(pub.publish("$dp", payload));
    auto m = sub.wait_message(5000);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->topic, "$dp");
    EXPECT_EQ(m->payload, payload);
  }
  int port = broker.port();
  broker.stop();
  EXPECT_FALSE(fsulink::testing::wait_for_port(port, 100));
  // Stopped, it keeps the port from any other test's broker run beside it: nothing else
  // can bind it, so the client of this test can reach no other broker there.
  const int other = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_NE(bind(other, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(other);
  broker.start();
  EXPECT_EQ(broker.port(), port);
  MqttTestClient again(broker.uri(), "again");
}

// True once pid has ended: gone, or a zombie that nobody has reaped yet (the orphaned
// broker belongs to init, which need not reap it at once).
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t name_end = line.rfind(')');
  return name_end == std::string::npos || line.compare(name_end, 4, ") Z ") == 0 ||
         line.compare(name_end, 4, ") X ") == 0;
}

// A test that crashes takes its broker with it, so the crash is a failure at once and
// not a time-out with an orphaned broker holding the runner's pipes.
TEST(TestBroker, DiesWithATestThatCrashes) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t test = fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    close(fds[0]);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    MosquittoBroker broker;
    const pid_t pid = broker.pid();
    if (write(fds[1], &pid, sizeof pid) != sizeof pid) _exit(1);
    std::abort();
  }
  close(fds[1]);
  pid_t broker = -1;
  const bool told = read(fds[0], &broker, sizeof broker) == sizeof broker;
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(test, &status, 0), test);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
  ASSERT_TRUE(told) << "the crashing test never started its broker";

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ended(broker) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const bool broker_ended = ended(broker);
  if (!broker_ended) kill(broker, SIGKILL);
  EXPECT_TRUE(broker_ended) << "the broker (pid " << broker << ") outlived its crashed test";
}
