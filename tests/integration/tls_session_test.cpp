// The session over TLS against a real Mosquitto with certificates made at test time: the
// parameter file asks for TLS, the launcher fills the record, and the session connects
// through Paho on a manual clock. The cloud side watches on the broker's plain listener.
#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fsulink.h"
#include "mqtt/paho_client.h"
#include "mqtt/session.h"
#include "mqtt/session_launcher.h"
#include "mqtt/session_state_word.h"
#include "platform/clock.h"
#include "support/manual_clock.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_test_client.h"
#include "support/temp_root.h"
#include "support/test_ca.h"

using fsulink::mqtt::Session;
using fsulink::mqtt::SessionDeps;
using fsulink::testing::MosquittoBroker;
using fsulink::testing::MqttTestClient;
using fsulink::testing::ServerCertificate;
using fsulink::testing::TestCa;
using fsulink::testing::TlsListener;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Written to the parameter file by launch() and then searched for in the status text, the run log
// and the captured stdout, where a hit means the configured password leaked.
constexpr const char kPassword[] = "pw-Tls-Secret-31";

MQTT_OPTIONS* g_launched = nullptr;
// Passed to launch_session as its callback. It keeps the record without running a session on it,
// so that launch() can build one which the test ticks itself.
bool keep_record(MQTT_OPTIONS* record) {
  g_launched = record;
  return true;
}

class TlsSessionTest : public fsulink::testing::TempRootTest {
 protected:
  static void SetUpTestSuite() {
    ca = new TestCa("fsulink");
    other_ca = new TestCa("other");
    named = new ServerCertificate(ca->issue("broker", "DNS:localhost"));
    misnamed = new ServerCertificate(ca->issue("elsewhere", "DNS:broker.example.invalid"));
    client = new ServerCertificate(ca->issue("fsu", "DNS:fsu.example.invalid"));
    foreign_client = new ServerCertificate(other_ca->issue("fsu", "DNS:fsu.example.invalid"));
  }
  static void TearDownTestSuite() {
    delete foreign_client;
    delete client;
    delete misnamed;
    delete named;
    delete other_ca;
    delete ca;
  }
  void TearDown() override {
    session.reset();
    broker.reset();
  }

  // The parameter file's TLS lines come after the plain settings. plain_port: the
  // session is pointed at the broker's listener without TLS.
  void launch(const TlsListener& listener, const std::string& tls_lines,
              const std::string& host = "localhost", bool plain_port = false) {
    broker = std::make_unique<MosquittoBroker>(listener);
    const int port = plain_port ? broker->port() : broker->tls_port();
    temp_root.write("/etc/mqtt_par.set", "FSUID=FSU-TLS\nmqtt_ip=" + host +
                                             "\nmqtt_port=" + std::to_string(port) +
                                             "\nmqtt_clientid=fsu-tls\nmqtt_user=fsu-user\n"
                                             "mqtt_paswd=" +
                                             kPassword + "\n" + tls_lines);
    ::testing::internal::CaptureStdout();
    fsulink::mqtt::forget_launched_session();
    APP_RUN_PAR_INIT();
    SU_UPDATE_SIGNAL_INFO("FSU-TLS", "A1", SIG_TYPE_INT, SIG_KIND_CHANGE, "7");
    fsulink::mqtt::launch_session(keep_record);
    ASSERT_NE(g_launched, nullptr);
    session = std::make_unique<Session>(*g_launched,
                                        SessionDeps{clock, fsulink::mqtt::paho_client_factory()});
  }
  std::string captured_stdout() { return ::testing::internal::GetCapturedStdout(); }

  // One step of the session: a second on the manual clock, then a tick. The 10 ms of real sleep is
  // for the broker and the client library, which do not follow the manual clock.
  void pass() {
    clock.advance(std::chrono::seconds(1));
    session->tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Checks before each pass and once more after the last. With max_passes 5 that is up to five
  // passes and six checks; with 0 it is a single check and no pass.
  bool pass_until(const std::function<bool()>& cond, int max_passes) {
    for (int i = 0; i < max_passes; ++i) {
      if (cond()) return true;
      pass();
    }
    return cond();
  }
  bool connected() {
    return fsulink::mqtt::load_state(&session->record().mqtt_socket) == MQ_STATE_CONNECTED;
  }
  std::string run_log() const { return temp_root.read("/tmp/mqtt_run.log"); }

  static TestCa* ca;
  static TestCa* other_ca;
  static ServerCertificate* named;
  static ServerCertificate* misnamed;
  static ServerCertificate* client;
  static ServerCertificate* foreign_client;  // issued by a CA the broker does not trust
  std::unique_ptr<MosquittoBroker> broker;
  fsulink::testing::ManualClock clock;
  std::unique_ptr<Session> session;
};

TestCa* TlsSessionTest::ca = nullptr;
TestCa* TlsSessionTest::other_ca = nullptr;
ServerCertificate* TlsSessionTest::named = nullptr;
ServerCertificate* TlsSessionTest::misnamed = nullptr;
ServerCertificate* TlsSessionTest::client = nullptr;
ServerCertificate* TlsSessionTest::foreign_client = nullptr;

}  // namespace

// A broker whose certificate the CA file vouches for and which names the configured host
// is connected to and uploaded to, with and without a client certificate it demands.
TEST_F(TlsSessionTest, VerifiedBrokerConnectsAndUploads) {
  struct Case {
    const char* what;
    bool client_certificate;
  };
  for (const Case c : {Case{"server certificate only", false}, Case{"client certificate", true}}) {
    SCOPED_TRACE(c.what);
    TlsListener listener{named->cert_file, named->key_file, "", false};
    std::string lines = "mqtt_tls=1\nmqtt_cafile=" + ca->cert_file() + "\n";
    if (c.client_certificate) {
      listener.ca_file = ca->cert_file();
      listener.require_certificate = true;
      lines += "mqtt_certfile=" + client->cert_file + "\nmqtt_keyfile=" + client->key_file + "\n";
    }
    launch(listener, lines);
    EXPECT_EQ(std::string(session->record().server_uri),
              "ssl://localhost:" + std::to_string(broker->tls_port()));
    MqttTestClient cloud(broker->uri(), "cloud");
    ASSERT_TRUE(cloud.subscribe("$dp"));
    ASSERT_TRUE(pass_until([&] { return connected(); }, 5)) << READ_MQTT_WEB_LOG();
    pass();
    auto frame = cloud.wait_message_on("$dp", 20000);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->payload[0], '\x03');
    EXPECT_THAT(frame->payload, HasSubstr("FSU-TLS"));
    EXPECT_THAT(READ_MQTT_WEB_LOG(), HasSubstr("MQTT 正常接入"));
    EXPECT_THAT(run_log(), Not(HasSubstr("refused")));
    EXPECT_THAT(captured_stdout(), Not(HasSubstr(kPassword)));
    EXPECT_THAT(run_log(), Not(HasSubstr(kPassword)));
    session.reset();
    broker.reset();
  }
}

// A broker that cannot prove itself is never connected to: the status text says which
// check failed, the run log has the entry, and the password appears nowhere.
TEST_F(TlsSessionTest, UnverifiedBrokerIsRefusedWithTheReason) {
  struct Case {
    const char* what;
    const ServerCertificate* served;
    std::string ca_file;
    std::string host;
    std::string status;
    bool client_certificate_required = false;
    const ServerCertificate* given = nullptr;  // the client certificate, if any
    bool plain_port = false;
  };
  constexpr const char* kHandshakeFailed =
      "MQTT TLS 握手失败,检查服务器端口是否为TLS及客户端证书与密钥";
  const std::vector<Case> cases = {
      {"CA that signed nothing of the broker's", named, other_ca->cert_file(), "localhost",
       "MQTT TLS 连接被拒绝:服务器证书校验失败(非 mqtt_cafile 的CA签发或已过期)"},
      {"certificate for another name", misnamed, ca->cert_file(), "localhost",
       "MQTT TLS 连接被拒绝:服务器证书与服务器名称(localhost)不符,检查 mqtt_ip 与服务器证书"},
      // The session connects by the configured name, not by the address it resolved to:
      // a certificate for localhost does not do for 127.0.0.1.
      {"address where the certificate names a host", named, ca->cert_file(), "127.0.0.1",
       "MQTT TLS 连接被拒绝:服务器证书与服务器名称(127.0.0.1)不符,检查 mqtt_ip 与服务器证书"},
      // With no client certificate set there is none to check: the handshake failed.
      {"client certificate demanded and none given", named, ca->cert_file(), "localhost",
       kHandshakeFailed, true},
      {"client certificate the broker does not trust", named, ca->cert_file(), "localhost",
       "MQTT TLS 连接被拒绝:服务器未接受本机的TLS连接,检查 mqtt_certfile/mqtt_keyfile", true,
       foreign_client},
      {"port without TLS", named, ca->cert_file(), "localhost", kHandshakeFailed, false, nullptr,
       true},
      {"CA file missing", named, "/nonexistent/ca.pem", "localhost",
       "MQTT TLS 证书文件(/nonexistent/ca.pem)无法读取,检查 mqtt_cafile/mqtt_certfile/"
       "mqtt_keyfile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string tls_lines = "mqtt_tls=1\nmqtt_cafile=" + c.ca_file + "\n";
    if (c.given != nullptr) {
      tls_lines +=
          "mqtt_certfile=" + c.given->cert_file + "\nmqtt_keyfile=" + c.given->key_file + "\n";
    }
    launch({c.served->cert_file, c.served->key_file,
            c.client_certificate_required ? ca->cert_file() : "", c.client_certificate_required},
           tls_lines, c.host, c.plain_port);
    MqttTestClient cloud(broker->uri(), "cloud");
    ASSERT_TRUE(cloud.subscribe("$dp"));
    for (int i = 0; i < 3; ++i) pass();
    EXPECT_FALSE(connected());
    EXPECT_FALSE(cloud.wait_message_on("$dp", 200).has_value());
    const std::string status = READ_MQTT_WEB_LOG();
    EXPECT_THAT(status, HasSubstr(c.status + ";下一次发起连接倒计时 "));
    EXPECT_THAT(run_log(), HasSubstr("TLS connect to " + std::string(session->record().server_uri) +
                                     " refused: " + c.status));
    EXPECT_THAT(status, Not(HasSubstr(kPassword)));
    EXPECT_THAT(captured_stdout(), Not(HasSubstr(kPassword)));
    EXPECT_THAT(run_log(), Not(HasSubstr(kPassword)));
    session.reset();
    broker.reset();
  }
}

namespace {

// Median milliseconds of MQTTClient_connect over n tries, each with a new client.
double median_connect_ms(const std::string& uri, const fsulink::records::BrokerTls& tls, int n) {
  std::vector<double> ms;
  for (int i = 0; i < n; ++i) {
    // The span runs from before the client is created until after it is destroyed, so both are
    // counted along with the connect.
    const auto start = std::chrono::steady_clock::now();
    auto client = fsulink::mqtt::PahoClient::create(uri, "fsu-figures", tls);
    // One failed try gives up the whole measurement; the caller's check for a figure above 0
    // catches the -1.
    if (!client || client->connect(fsulink::mqtt::ConnectSettings{}) != 0) return -1;
    client.reset();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  std::sort(ms.begin(), ms.end());
  // For an even n this is the upper of the two middle values: with 50 tries, index 25, the 26th
  // smallest. n must be at least 1.
  return ms[ms.size() / 2];
}

}  // namespace

// A figure, run by hand: what TLS adds to a connect on loopback (certificate of a P-256
// key, TLS 1.3).
TEST_F(TlsSessionTest, DISABLED_ConnectTimeFigures) {
  // Uses the fixture for its certificates only: this broker is local, and no session or parameter
  // file is involved.
  MosquittoBroker figures(TlsListener{named->cert_file, named->key_file, "", false});
  constexpr int kTries = 50;
  const double plain = median_connect_ms(figures.uri(), {}, kTries);
  // The host must be localhost, the name in the broker's certificate; the two empty strings mean
  // that no client certificate is given.
  const double tls = median_connect_ms("ssl://localhost:" + std::to_string(figures.tls_port()),
                                       {true, ca->cert_file(), "", ""}, kTries);
  ASSERT_GT(plain, 0);
  ASSERT_GT(tls, 0);
  std::printf("connect, median of %d: plain %.2f ms, TLS %.2f ms\n", kTries, plain, tls);
}
