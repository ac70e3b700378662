// The plug-in links Paho's TLS build, which serves tcp:// too. Without TLS settings its
// client sends the very bytes the plain build sends: the same session steps, run here and
// in a probe program linked with the plain build, are recorded by a proxy and compared.
#include <gmock/gmock.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "support/delay_proxy.h"
#include "support/mosquitto_broker.h"
#include "support/target_program.h"
#include "support/wire_sequence.h"

using fsulink::testing::DelayProxy;
using fsulink::testing::MosquittoBroker;

namespace {

// A client's DISCONNECT packet, the last thing the sequence sends.
const std::string kDisconnect("\xe0\x00", 2);

std::string recorded_until_disconnect(DelayProxy& proxy) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string bytes = proxy.uplink_bytes();
  while (std::chrono::steady_clock::now() < deadline &&
         (bytes.size() < kDisconnect.size() ||
          bytes.compare(bytes.size() - kDisconnect.size(), kDisconnect.size(), kDisconnect) != 0)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    bytes = proxy.uplink_bytes();
  }
  return bytes;
}

}  // namespace

TEST(PlainWireBytes, TlsBuildSendsWhatThePlainBuildSends) {
  ASSERT_TRUE(fsulink::testing::paho_has_tls());
  MosquittoBroker broker;

  DelayProxy through_tls_build(broker.port(), std::chrono::milliseconds(0));
  ASSERT_EQ(fsulink::testing::run_wire_sequence(through_tls_build.uri()), 0);
  const std::string tls_build = recorded_until_disconnect(through_tls_build);

  DelayProxy through_plain_build(broker.port(), std::chrono::milliseconds(0));
  std::vector<std::string> argv = fsulink::testing::emulator_words();
  argv.push_back(FSULINK_PLAIN_WIRE_PROBE);
  argv.push_back(through_plain_build.uri());
  ASSERT_EQ(fsulink::platform::run_program(argv), 0);
  const std::string plain_build = recorded_until_disconnect(through_plain_build);

  ASSERT_GT(plain_build.size(), 40u);
  EXPECT_EQ(plain_build[0], '\x10');  // CONNECT
  EXPECT_EQ(tls_build, plain_build);
}
