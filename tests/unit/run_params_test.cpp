/*
 * Checks how APP_RUN_PAR_INIT turns the key=value text of /etc/mqtt_par.set into APP_PAR, the
 * broker records and run-log entries. The fixture writes the file, runs the init with standard
 * output captured, and expect_params then compares the record with an Expected that starts from
 * the defaults. A key that disturbs another field therefore fails too. parse_decimal and
 * upload_cycle_seconds are also tested alone, as the odd values in the file cases rest on their
 * clamping and zero results.
 */
#include "config/run_params.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fsulink.h"
#include "logging/secret_mask.h"
#include "records/broker_tls.h"
#include "records/exported_records.h"
#include "support/temp_root.h"

using fsulink::config::parse_decimal;
using fsulink::config::upload_cycle_seconds;
using fsulink::testing::TempRootTest;

namespace {

const std::string kParFile = "/etc/mqtt_par.set";

// The initial values are the result of an empty file, so a case sets only what its keys change.
struct Expected {
  std::string fsuid;
  std::string host = FSULINK_DEFAULT_MQTT_HOST;
  uint16_t port = 6002;
  std::string client_id;
  std::string user;
  std::string password;
  // In seconds, though the file gives minutes; 60 also stands in for a cycle that is zero,
  // negative, too large or not a number.
  int32_t upload_sec = 60;
};

void expect_params(const Expected& e) {
  EXPECT_EQ(std::string(APP_PAR.FSUID), e.fsuid);
  EXPECT_EQ(std::string(APP_PAR.Mqtt_yuming), e.host);
  EXPECT_EQ(APP_PAR.mqtt_port, e.port);
  EXPECT_EQ(std::string(APP_PAR.mqtt_clientid), e.client_id);
  EXPECT_EQ(std::string(APP_PAR.mqtt_user), e.user);
  EXPECT_EQ(std::string(APP_PAR.mqtt_paswd), e.password);
  EXPECT_EQ(APP_PAR.upload_cyc_time_sec, e.upload_sec);
  // The broker address belongs in Mqtt_yuming; these three fields must come out empty or zero
  // whatever the file says.
  EXPECT_EQ(std::string(APP_PAR.MQTT_HOST), "");
  EXPECT_EQ(std::string(APP_PAR.reg_host), "");
  EXPECT_EQ(APP_PAR.reg_port, 0);
}

Expected with_port(uint16_t port) {
  Expected e;
  e.port = port;
  return e;
}

Expected with_upload(int32_t sec) {
  Expected e;
  e.upload_sec = sec;
  return e;
}

class RunParamsTest : public TempRootTest {
 protected:
  void init_from(const std::string& content) {
    temp_root.write(kParFile, content);
    init();
  }
  // Run-log entries are echoed to standard output, so it is captured and kept for the password
  // searches.
  void init() {
    ::testing::internal::CaptureStdout();
    APP_RUN_PAR_INIT();
    stdout_text = ::testing::internal::GetCapturedStdout();
  }
  std::string run_log() const { return temp_root.read("/tmp/mqtt_run.log"); }
  // Holds the output of the latest init only, whereas run_log() returns a file that grows with
  // each init in a test.
  std::string stdout_text;
};

}  // namespace

TEST(ParseDecimal, LeadingBlanksSignAndDigits) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // Blanks, then one sign, then digits up to the first other character; without digits the result
  // is 0, as in "- 1", where a blank follows the sign. Overflow clamps to kMax or -kMax, so a
  // result can be negated without overflowing.
  const std::vector<std::pair<std::string, int64_t>> cases = {
      {"", 0},
      {"abc", 0},
      {"12", 12},
      {"  12", 12},
      {"\t7", 7},
      {"+7", 7},
      {"-7", -7},
      {"12abc", 12},
      {"1 2", 1},
      {"- 1", 0},
      {"-0", 0},
      {"9223372036854775807", kMax},
      {"99999999999999999999999", kMax},
      {"-99999999999999999999999", -kMax},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_decimal(text), value) << text;
}

TEST(UploadCycleSeconds, PositiveMinutesThatFit32Bits) {
  EXPECT_EQ(upload_cycle_seconds(5), 300);
  // 35791394 * 60 = 2147483640 still fits in 32 bits; one minute more gives 2147483700 and is
  // refused with 0.
  EXPECT_EQ(upload_cycle_seconds(35791394), 2147483640);
  EXPECT_EQ(upload_cycle_seconds(35791395), 0);
  EXPECT_EQ(upload_cycle_seconds(0), 0);
  EXPECT_EQ(upload_cycle_seconds(-1), 0);
  // Multiplying this by 60 would overflow 64 bits too, so the range has to be checked before the
  // product is formed.
  EXPECT_EQ(upload_cycle_seconds(std::numeric_limits<int64_t>::max()), 0);
}

TEST_F(RunParamsTest, MissingFileGivesDefaultsAndIsCreated) {
  init();
  expect_params(Expected{});
  EXPECT_TRUE(temp_root.exists(kParFile));
  // The init also fills the broker records, which must agree with APP_PAR.
  EXPECT_EQ(fsulink::records::broker_name(), FSULINK_DEFAULT_MQTT_HOST);
  EXPECT_EQ(fsulink::records::broker_port(), 6002);
}

TEST_F(RunParamsTest, EachKey) {
  struct Case {
    const char* content;
    Expected expected;
  };
  Expected all;
  all.fsuid = "FSU-01";
  all.host = "10.1.2.3";
  all.port = 1883;
  all.client_id = "client-9";
  all.user = "site user";
  all.password = "pw";
  all.upload_sec = 600;
  // Used for a one-line file in which a semicolon ends a value just as a newline does.
  Expected fsuid_user;
  fsuid_user.fsuid = "A1";
  fsuid_user.user = "u";
  Expected host;
  host.host = "mqtt.example.net";

  // Ports are cut to 16 bits before the zero check: 70000 becomes 4464, -1 becomes 65535, and
  // 65536 becomes 0 and so the default 6002. A cycle of " +2" is 2 minutes, hence 120 seconds. An
  // empty value counts as no value, and the last line needs no newline.
  const std::vector<Case> cases = {
      {"", Expected{}},
      {"mqtt_port=1883", with_port(1883)},
      {"mqtt_port=70000\n", with_port(4464)},
      {"mqtt_port=65536\n", with_port(6002)},
      {"mqtt_port=0\n", with_port(6002)},
      {"mqtt_port=-1\n", with_port(65535)},
      {"mqtt_port=port\n", with_port(6002)},
      {"mqtt_port=\n", with_port(6002)},
      {"UploadCycleTime=5\n", with_upload(300)},
      {"UploadCycleTime= +2\n", with_upload(120)},
      {"UploadCycleTime=0\n", with_upload(60)},
      {"UploadCycleTime=-5\n", with_upload(60)},
      {"UploadCycleTime=35791394\n", with_upload(2147483640)},
      {"UploadCycleTime=35791395\n", with_upload(60)},
      {"UploadCycleTime=99999999999999999999\n", with_upload(60)},
      {"UploadCycleTime=soon\n", with_upload(60)},
      {"UploadCycleTime=\n", with_upload(60)},
      {"mqtt_ip=\n", Expected{}},
      {"mqtt_ip=mqtt.example.net", host},
      {"FSUID=A1;mqtt_user=u", fsuid_user},
      {"FSUID=FSU-01\nmqtt_ip=10.1.2.3\nmqtt_port=1883\nmqtt_clientid=client-9\n"
       "mqtt_user=site user\nmqtt_paswd=pw\nUploadCycleTime=10\n",
       all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    // Cases share one APP_PAR, so a value surviving from the case before shows up as a wrong
    // default.
    init_from(c.content);
    expect_params(c.expected);
  }
}

TEST_F(RunParamsTest, LongValuesAreCutToTheirFields) {
  // The 3000-character line comes first, so the keys after it must still be read.
  init_from("FSUID=" + std::string(3000, 'f') + "\nmqtt_clientid=" + std::string(150, 'c') +
            "\nmqtt_ip=" + std::string(100, 'h') + "\n");
  // The kept text must be terminated inside its field, or this string would run on into the bytes
  // that follow.
  EXPECT_EQ(std::string(APP_PAR.FSUID), std::string(49, 'f'));
  EXPECT_EQ(std::string(APP_PAR.mqtt_clientid), std::string(99, 'c'));
  EXPECT_EQ(std::string(APP_PAR.Mqtt_yuming), std::string(99, 'h'));
}

TEST_F(RunParamsTest, EarlierContentIsCleared) {
  // Non-zero bytes throughout, without a terminator, so a field the init leaves untouched cannot
  // pass for empty or zero.
  std::memset(&APP_PAR, 'z', sizeof APP_PAR);
  init_from("mqtt_port=1883\n");
  expect_params(with_port(1883));
}

TEST_F(RunParamsTest, LogShowsTheSettingsWithThePasswordMasked) {
  init_from(
      "mqtt_ip=broker.local\nmqtt_port=1884\nmqtt_clientid=cid\nmqtt_user=usr\n"
      "mqtt_paswd=Sup3rSecret\nUploadCycleTime=5\n");
  const std::string log = run_log();
  EXPECT_NE(log.find("APP_RUN_PAR_INIT"), std::string::npos);
  // The leading bracket closes the entry's header and ties the match to the start of the message.
  EXPECT_NE(log.find("]UploadCycleTime=5"), std::string::npos);
  EXPECT_NE(log.find("]APP_PAR.upload_cyc_time_sec=300"), std::string::npos);
  EXPECT_NE(log.find(std::string("]server:broker.local:1884 | cid | usr | ") +
                     fsulink::logging::kSecretMask + "|Sec=300"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Sup3rSecret"), std::string::npos);
  EXPECT_EQ(stdout_text.find("Sup3rSecret"), std::string::npos);
  // Masking applies to the log text alone; the record keeps the real password.
  EXPECT_EQ(std::string(APP_PAR.mqtt_paswd), "Sup3rSecret");
}

TEST_F(RunParamsTest, LogMarksAMissingUploadCycle) {
  init_from("FSUID=1\n");
  const std::string log = run_log();
  EXPECT_NE(log.find("]UploadCycleTime=(null)"), std::string::npos) << log;
  // This entry shows the converted value, 0 for a missing key, before the 60-second default that
  // the summary reports.
  EXPECT_NE(log.find("]APP_PAR.upload_cyc_time_sec=0"), std::string::npos) << log;
  EXPECT_NE(log.find("|Sec=60"), std::string::npos) << log;
}

// TLS is on only with mqtt_tls=1; its files are taken only then, and APP_PAR is the same
// with and without them.
TEST_F(RunParamsTest, TlsSettings) {
  struct Case {
    std::string file;
    fsulink::records::BrokerTls expected;
  };
  const std::string files =
      "mqtt_cafile=/etc/ssl/ca.pem\nmqtt_certfile=/etc/ssl/fsu.crt\nmqtt_keyfile=/etc/ssl/"
      "fsu.key\n";
  // Only the value 1 switches TLS on: 0, an empty value and "yes" leave the file names empty even
  // when they are given. With TLS on, each file is optional by itself.
  const std::vector<Case> cases = {
      {"mqtt_port=8883\n", {}},
      {"mqtt_port=8883\nmqtt_tls=0\n" + files, {}},
      {"mqtt_port=8883\nmqtt_tls=\n" + files, {}},
      {"mqtt_port=8883\nmqtt_tls=yes\n" + files, {}},
      {"mqtt_port=8883\nmqtt_tls=1\n", {true, "", "", ""}},
      {"mqtt_port=8883\nmqtt_tls=1\nmqtt_cafile=/etc/ssl/ca.pem\n",
       {true, "/etc/ssl/ca.pem", "", ""}},
      {"mqtt_port=8883\nmqtt_tls=1\n" + files,
       {true, "/etc/ssl/ca.pem", "/etc/ssl/fsu.crt", "/etc/ssl/fsu.key"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    init_from(c.file);
    const fsulink::records::BrokerTls tls = fsulink::records::broker_tls();
    EXPECT_EQ(tls.enabled, c.expected.enabled);
    EXPECT_EQ(tls.ca_file, c.expected.ca_file);
    EXPECT_EQ(tls.cert_file, c.expected.cert_file);
    EXPECT_EQ(tls.key_file, c.expected.key_file);
    expect_params(with_port(8883));
  }
}

// The run log names the files (no secret in them), and says nothing of TLS without it:
// a plain unit's log stays as it was.
TEST_F(RunParamsTest, LogNamesTheTlsFilesOnlyWhenTlsIsOn) {
  init_from("mqtt_paswd=Sup3rSecret\nmqtt_cafile=/etc/ssl/ca.pem\n");
  // Has to be checked before the second init, whose entries are appended to the same log.
  EXPECT_EQ(run_log().find("tls"), std::string::npos) << run_log();

  init_from("mqtt_paswd=Sup3rSecret\nmqtt_tls=1\nmqtt_cafile=/etc/ssl/ca.pem\n");
  // Files that were not given are logged as (null), so a forgotten key can be seen in the log.
  EXPECT_NE(run_log().find("]mqtt_tls=1 cafile:/etc/ssl/ca.pem certfile:(null) keyfile:(null)"),
            std::string::npos)
      << run_log();
  EXPECT_EQ(run_log().find("Sup3rSecret"), std::string::npos);
  EXPECT_EQ(stdout_text.find("Sup3rSecret"), std::string::npos);
}
