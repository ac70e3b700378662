// The AC-monitor profile's parameter file: its reader's own syntax, the record with its
// defaults, what is printed and logged (never the password), and which broker settings
// are handed to the run parameters.
#include "config/ac_monitor_params.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "config/ac_monitor_defaults.h"
#include "config/ac_monitor_par_reader.h"
#include "fsulink.h"
#include "logging/secret_mask.h"
#include "records/exported_records.h"
#include "support/run_log_entries.h"
#include "support/temp_root.h"

namespace ac = fsulink::config::ac_monitor;
using fsulink::testing::run_log_entries;
using fsulink::testing::TempRootTest;

namespace {

const std::string kParFile = "/etc/AC_MONITOR_PAR";
constexpr char kInitTag[] = "AC MINITOR PAR Init";
constexpr uint16_t kEarlierPort = 6002;
// The broker settings in force before each init. The port differs from the default 30056 and from
// the ports in the test files, so a port that was kept can be told from one that was handed on.
constexpr char kEarlierHost[] = "mqtt.earlier.example";

// The values expected for keys the file leaves out. A case starts from this and changes only the
// fields its own content sets.
struct Record {
  std::string ip = FSULINK_AC_MONITOR_DEFAULT_IP;
  int32_t port = 30056;
  std::string username = "admin";
  std::string password = FSULINK_AC_MONITOR_DEFAULT_PASSWORD;
  std::string moban = FSULINK_AC_MONITOR_DEFAULT_MOBAN;
  std::string device_type = FSULINK_AC_MONITOR_DEFAULT_EQUIPMENT_TYPE;
  std::string meter_type = FSULINK_AC_MONITOR_DEFAULT_METER_TYPE;
  std::string sensor_type = FSULINK_AC_MONITOR_DEFAULT_SENSOR_TYPE;
  int32_t interval = 120;
};

// Compares the whole exported record, so a key that spills into another field is noticed as well.
void expect_record(const Record& e) {
  const AC_MONITOR_PAR_T& p = AC_MONITOR_PAR_STR;
  EXPECT_EQ(std::string(p.IP), e.ip);
  EXPECT_EQ(p.PORT, e.port);
  EXPECT_EQ(std::string(p.Username), e.username);
  EXPECT_EQ(std::string(p.Password), e.password);
  EXPECT_EQ(std::string(p.Moban), e.moban);
  EXPECT_EQ(std::string(p.DeviceType), e.device_type);
  EXPECT_EQ(std::string(p.MeterType), e.meter_type);
  EXPECT_EQ(std::string(p.SensorType), e.sensor_type);
  EXPECT_EQ(p.Interval, e.interval);
}

class AcMonitorParamsTest : public TempRootTest {
 protected:
  // The base class has made the temporary root by now, so FSULINK_ROOT already points there when
  // the broker is set.
  AcMonitorParamsTest() { fsulink::records::set_broker(kEarlierHost, kEarlierPort); }

  void init_from(const std::string& content) {
    temp_root.write(kParFile, content);
    init();
  }
  // Calls the init on whatever file is there, or on none, and keeps what this one call printed.
  void init() {
    ::testing::internal::CaptureStdout();
    AC_MONITOR_PAR_INIT();
    stdout_text = ::testing::internal::GetCapturedStdout();
  }
  // The log grows over all init calls of one test, because they share a root.
  std::string run_log() const { return temp_root.read("/tmp/mqtt_run.log"); }
  std::string stdout_text;
};

}  // namespace

TEST(AcMonitorReader, FindsValuesInItsOwnSyntax) {
  struct Case {
    std::string content;
    const char* key;
    std::optional<std::string> value;
  };
  const std::string long_value(150, 'v');
  const std::vector<Case> cases = {
      {"MQTTPORT=1883\n", "MQTTPORT", "1883"},
      // The character after the key is skipped whatever it is.
      {"MQTTPORT:1883\n", "MQTTPORT", "1883"},
      {"MQTTPORT 1883\n", "MQTTPORT", "1883"},
      {"MQTTPORT==1883\n", "MQTTPORT", "=1883"},
      {"USERNAME=site|PASSWORD=pw\n", "USERNAME", "site"},
      {"USERNAME=site|PASSWORD=pw\n", "PASSWORD", "pw"},
      {"USERNAME=\n", "USERNAME", ""},
      {"USERNAME=|PASSWORD=pw", "USERNAME", ""},
      {"XMQTTIP=abc\n", "MQTTIP", "abc"},
      {"USERNAME=a|XMQTTIP=abc", "MQTTIP", "abc"},
      // A key counts only in a pair's key: before the pair's first "=" or ":", where a
      // pair begins at the start, after a line end or after "|". A value never holds one.
      {"PASSWORD=xxUSERNAME=tail-of-secret\n", "USERNAME", std::nullopt},
      {"PASSWORD:xxUSERNAME=tail-of-secret\n", "USERNAME", std::nullopt},
      {"PASSWORD=xxUSERNAME=tail-of-secret\n", "PASSWORD", "xxUSERNAME=tail-of-secret"},
      {"A=MQTTIP=1\nMQTTIP=2\n", "MQTTIP", "2"},
      {"A=MQTTIP=1\rMQTTIP=2", "MQTTIP", "2"},
      {"A=MQTTIP=1|MQTTIP=2", "MQTTIP", "2"},
      {"A:MQTTIP=1", "MQTTIP", std::nullopt},
      {"a=1\nMQTTIP=10.0.0.1", "MQTTIP", "10.0.0.1"},
      {"MQTTIP=10.0.0.1\r\nMQTTPORT=1\r\n", "MQTTIP", "10.0.0.1"},
      {"MQTTIP=1\nMQTTIP=2\n", "MQTTIP", "1"},
      {"MQTTIP=" + long_value + "\n", "MQTTIP", std::string(99, 'v')},
      {"MQTTIP=" + std::string(99, 'w'), "MQTTIP", std::string(99, 'w')},
      {std::string("MQTTIP=ab\0cd", 12), "MQTTIP", "ab"},
      // A key that ends the content, or has only the skipped character behind it.
      {"MQTTIP", "MQTTIP", ""},
      {"MQTTIP=", "MQTTIP", ""},
      {"MQTTIP\n", "MQTTIP", ""},
      {"mqttip=1\n", "MQTTIP", std::nullopt},
      {"MQTTI", "MQTTIP", std::nullopt},
      {"", "MQTTIP", std::nullopt},
      {"MQTTIP=1", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content + " / " + c.key);
    EXPECT_EQ(ac::find_value(c.content, c.key), c.value);
  }
}

TEST_F(AcMonitorParamsTest, ReaderCreatesAMissingFileAndReadsWithinTheFile) {
  const std::string path = temp_root.path(kParFile);
  // None of these probes creates the file, which is why ReadPar below still finds it missing. The
  // two size helpers differ on a missing file: -1 from the reader's own, 0 from the global one.
  EXPECT_EQ(ac::IsFileExist(path), 0);
  EXPECT_EQ(ac::get_file_size(path), -1);
  EXPECT_EQ(get_file_size(path.c_str()), 0);  // the run parameters' helper of that name
  EXPECT_FALSE(ac::get_fd(path).valid());

  // The read creates the empty file as a side effect but still reports the key as absent, so the
  // caller's default applies.
  EXPECT_EQ(ac::ReadPar(path, "MQTTIP"), std::nullopt);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  // Keeps the permission bits and drops the owner's, so the rest must be zero: 0600 passes, while
  // 0644 would leave 044.
  EXPECT_EQ(st.st_mode & 0777 & ~0700, 0u);
  EXPECT_EQ(ac::IsFileExist(path), 1);
  EXPECT_EQ(ac::get_file_size(path), 0);
  EXPECT_EQ(ac::ReadPar(path, "MQTTIP"), std::nullopt);

  // The key is the file's last bytes: nothing past the end is read.
  temp_root.write(kParFile, "DATA_PERIOD=30|MQTTIP");
  EXPECT_EQ(ac::ReadPar(path, "DATA_PERIOD"), "30");
  EXPECT_EQ(ac::ReadPar(path, "MQTTIP"), "");
  // The size is the content's: 14 characters for DATA_PERIOD=30, one for the bar and 6 for the
  // key.
  EXPECT_EQ(ac::get_file_size(path), 21);
}

TEST(AcMonitorNumbers, ParseAndPort) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  // Leading blanks and a sign are accepted, text after the digits is ignored, no digits give 0,
  // and values beyond 32 bits stop at the limits. 70000 passes unchanged, because the port range
  // is checked separately by tcp_port.
  const std::vector<std::pair<std::string, int32_t>> numbers = {
      {"", 0},    {"abc", 0},       {" 42", 42},           {"+7x", 7},
      {"-5", -5}, {"70000", 70000}, {"99999999999", kMax}, {"-99999999999", kMin},
  };
  for (const auto& [text, value] : numbers) EXPECT_EQ(ac::parse_number(text), value) << text;

  // Values above 65535 must be refused rather than cut to 16 bits: 65536 would become 0 and 70000
  // would become 4464, which looks like a usable port.
  const std::vector<std::pair<int32_t, std::optional<uint16_t>>> ports = {
      {1, 1},
      {1883, 1883},
      {65535, 65535},
      {0, std::nullopt},
      {-1, std::nullopt},
      {65536, std::nullopt},
      {70000, std::nullopt},
      {kMax, std::nullopt},
  };
  for (const auto& [port, usable] : ports) EXPECT_EQ(ac::tcp_port(port), usable) << port;
}

TEST_F(AcMonitorParamsTest, MissingFileGivesEveryDefault) {
  // No file is written first, so this also covers its creation by the reader.
  init();
  expect_record(Record{});
  EXPECT_TRUE(temp_root.exists(kParFile));
  // The defaults replace the earlier broker settings too; they do not stay in the record alone.
  EXPECT_EQ(std::string(APP_PAR.Mqtt_yuming), FSULINK_AC_MONITOR_DEFAULT_IP);
  EXPECT_EQ(APP_PAR.mqtt_port, 30056);
}

TEST_F(AcMonitorParamsTest, EachKeyOfTheFile) {
  struct Case {
    std::string content;
    std::function<void(Record&)> change;
  };
  const std::vector<Case> cases = {
      {"", [](Record&) {}},
      {"MQTTPORT=1883\n", [](Record& r) { r.port = 1883; }},
      {"MQTTPORT:1883\n", [](Record& r) { r.port = 1883; }},
      {"USERNAME=\n", [](Record& r) { r.username = ""; }},
      {"DATA_PERIOD=\n", [](Record& r) { r.interval = 0; }},
      {"DATA_PERIOD= 300s\n", [](Record& r) { r.interval = 300; }},
      {"USERNAME=ops|PASSWORD=pa ss\n",
       [](Record& r) {
         r.username = "ops";
         r.password = "pa ss";
       }},
      {"PASSWORD=\n", [](Record& r) { r.password = ""; }},
      {"XMQTTIP=abc\n", [](Record& r) { r.ip = "abc"; }},
      // The password's tail is no user name.
      {"PASSWORD=xxUSERNAME=tail-of-secret\n",
       [](Record& r) { r.password = "xxUSERNAME=tail-of-secret"; }},
      {"MQTTIP=" + std::string(150, 'h') + "\n", [](Record& r) { r.ip = std::string(99, 'h'); }},
      {"MOBAN=m1\nequipmentTypeUuid=e1\nmeterTypeUuid=t1\nsensorTypeUuid=s1",
       [](Record& r) {
         r.moban = "m1";
         r.device_type = "e1";
         r.meter_type = "t1";
         r.sensor_type = "s1";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    init_from(c.content);
    Record expected;
    c.change(expected);
    expect_record(expected);
    EXPECT_EQ(std::string(APP_PAR.Mqtt_yuming), expected.ip);
    EXPECT_EQ(APP_PAR.mqtt_port, static_cast<uint16_t>(expected.port));
  }
}

// A port a session cannot use stays in the record as read, and the run parameters keep
// their port (never 0, never a value cut to 16 bits); the address is handed on.
TEST_F(AcMonitorParamsTest, APortOutsideOneTo65535IsNotHandedOn) {
  struct Case {
    const char* content;
    // The number as parsed, which is 0 for text without digits as well as for a real 0.
    int32_t port;
  };
  const std::vector<Case> cases = {
      {"MQTTIP=10.9.8.7\nMQTTPORT=70000\n", 70000}, {"MQTTIP=10.9.8.7\nMQTTPORT=65536\n", 65536},
      {"MQTTIP=10.9.8.7\nMQTTPORT=0\n", 0},         {"MQTTIP=10.9.8.7\nMQTTPORT=port\n", 0},
      {"MQTTIP=10.9.8.7\nMQTTPORT=\n", 0},          {"MQTTIP=10.9.8.7\nMQTTPORT=-1883\n", -1883},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    init_from(c.content);
    EXPECT_EQ(AC_MONITOR_PAR_STR.PORT, c.port);
    // Holds for every case in turn because none of them hands on a port. The address, in contrast,
    // has changed.
    EXPECT_EQ(fsulink::records::broker_port(), kEarlierPort);
    EXPECT_EQ(fsulink::records::broker_name(), "10.9.8.7");
    // The 6002 in this text is kEarlierPort written out, so the two have to change together.
    const std::string why = "MQTTPORT " + std::to_string(c.port) +
                            " is no TCP port (1 to 65535), APP_PAR.mqtt_port stays 6002\r\n";
    auto entries = run_log_entries(kInitTag);
    // The log still holds the entries of earlier cases, so the refusal is looked for in the last
    // one. The assertion keeps back() from being called on an empty list.
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().text, why);
  }
}

TEST_F(AcMonitorParamsTest, PrintsAndLogsEveryFieldWithThePasswordMasked) {
  // Mixes bars and line feeds as separators, and gives every key a value other than its default.
  init_from(
      "MQTTIP=10.1.1.1|MQTTPORT=1884\nUSERNAME=ops\nPASSWORD=Sup3r-Secret\nMOBAN=mb\n"
      "equipmentTypeUuid=eq\nmeterTypeUuid=mt\nsensorTypeUuid=st\nDATA_PERIOD=60\n");
  const std::string mask = fsulink::logging::kSecretMask;
  EXPECT_EQ(stdout_text.find("Sup3r-Secret"), std::string::npos);
  EXPECT_EQ(run_log().find("Sup3r-Secret"), std::string::npos);
  // Masking applies to the output only; the record keeps the real password.
  EXPECT_EQ(std::string(AC_MONITOR_PAR_STR.Password), "Sup3r-Secret");

  const std::string printed =
      "AC_MONITOR_PAR_STR.IP:10.1.1.1\r\n"
      "AC_MONITOR_PAR_STR.PORT:1884\r\n"
      "AC_MONITOR_PAR_STR.Username:ops\r\n"
      "AC_MONITOR_PAR_STR.Password:" +
      mask +
      "\r\n"
      "AC_MONITOR_PAR_STR.Moban:mb\r\n"
      "AC_MONITOR_PAR_STR.DeviceType:eq\r\n"
      "AC_MONITOR_PAR_STR.MeterType:mt\r\n"
      "AC_MONITOR_PAR_STR.SensorType:st\r\n"
      "AC_MONITOR_PAR_STR.Interval:60\r\n";
  // Searching for the nine lines as one block checks their order and that nothing comes between
  // them, yet allows other output around them.
  EXPECT_NE(stdout_text.find(printed), std::string::npos) << stdout_text;

  auto init_entries = run_log_entries(kInitTag);
  // Exactly one entry: a usable port adds no refusal after the summary.
  ASSERT_EQ(init_entries.size(), 1u);
  EXPECT_EQ(init_entries[0].text,
            "IP:10.1.1.1:1884,USER:ops,PSW:" + mask + ",MOBAN:mb,UUID:eq,mt,st,Interval:60\r\n");
  auto run_par = run_log_entries("APP_RUN_PAR_INIT");
  ASSERT_EQ(run_par.size(), 1u);
  EXPECT_EQ(run_par[0].text, "APP_PAR.Mqtt_yuming=10.1.1.1");
  EXPECT_EQ(fsulink::records::broker_port(), 1884);
}

TEST_F(AcMonitorParamsTest, TheBuiltInPasswordIsNeverShownEither) {
  init();
  EXPECT_EQ(std::string(AC_MONITOR_PAR_STR.Password), FSULINK_AC_MONITOR_DEFAULT_PASSWORD);
  // An empty string is found in any text, so the searches below mean something only for a password
  // that is not empty.
  ASSERT_GT(std::strlen(FSULINK_AC_MONITOR_DEFAULT_PASSWORD), 0u);
  EXPECT_EQ(stdout_text.find(FSULINK_AC_MONITOR_DEFAULT_PASSWORD), std::string::npos);
  EXPECT_EQ(run_log().find(FSULINK_AC_MONITOR_DEFAULT_PASSWORD), std::string::npos);
}

// Each call starts from the file alone: nothing of an earlier call stays behind.
TEST_F(AcMonitorParamsTest, ALaterCallReplacesEveryField) {
  init_from("USERNAME=first\nMOBAN=m\nDATA_PERIOD=5\n");
  // This content lacks the three keys set just before, so they must fall back: the user name to
  // "admin" and the interval from 5 to 120.
  init_from("MQTTPORT=1\n");
  Record expected;
  expected.port = 1;
  expect_record(expected);
}

TEST(AcMonitorDefaults, BuildSettingsHaveTheirForms) {
  in_addr address{};
  // inet_pton returns 1 only for a valid dotted IPv4 address, so a host name as the default would
  // fail here.
  EXPECT_EQ(inet_pton(AF_INET, FSULINK_AC_MONITOR_DEFAULT_IP, &address), 1);
  for (std::string uuid :
       {FSULINK_AC_MONITOR_DEFAULT_MOBAN, FSULINK_AC_MONITOR_DEFAULT_EQUIPMENT_TYPE,
        FSULINK_AC_MONITOR_DEFAULT_METER_TYPE, FSULINK_AC_MONITOR_DEFAULT_SENSOR_TYPE}) {
    // The form is 32 lower-case hexadecimal digits without dashes.
    EXPECT_EQ(uuid.size(), 32u) << uuid;
    EXPECT_EQ(uuid.find_first_not_of("0123456789abcdef"), std::string::npos) << uuid;
  }
}
