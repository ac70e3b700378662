// The wire reference's samples are what the code produces: each block of README.md that
// follows "<!-- sample: NAME -->" is checked against the message its case builds (the
// request samples are fed to the analyser as they stand). The time members differ from
// run to run and are compared as "T".
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>

#include "fsulink.h"
#include "messages/downlink/downlink_analyser.h"
#include "records/exported_records.h"
#include "records/text_field.h"
#include "support/recorded_messages.h"
#include "support/temp_root.h"

using fsulink::testing::published;
using fsulink::testing::record_publish;

namespace {

// The README's samples by name: the lines of the code block after each marker.
std::map<std::string, std::string> readme_samples() {
  std::ifstream in(std::string(FSULINK_SOURCE_DIR) + "/README.md");
  std::map<std::string, std::string> samples;
  std::string line;
  std::string name;
  bool open = false;
  std::string text;
  const std::regex marker(R"(^<!-- sample: (\S+) -->$)");
  while (std::getline(in, line)) {
    std::smatch m;
    if (!open && std::regex_match(line, m, marker)) {
      name = m[1];
    } else if (!name.empty() && !open && line.rfind("```", 0) == 0) {
      open = true;
      text.clear();
    } else if (open && line.rfind("```", 0) == 0) {
      samples[name] = text;
      name.clear();
      open = false;
    } else if (open) {
      text += (text.empty() ? "" : "\n") + line;
    }
  }
  return samples;
}

// Times as "T": the members "timestamp", "time" and "txnNo", the snapshot's escaped
// "Time", the build time in the version report.
std::string timeless(const std::string& text) {
  std::string out =
      std::regex_replace(text, std::regex(R"(("timestamp"|"time"|"txnNo"): \d+)"), "$1: T");
  out = std::regex_replace(out, std::regex(R"(_Time\([^)]*\))"), "_Time(T)");
  return std::regex_replace(out, std::regex(R"re(\\"Time\\": \\"[^\\]*\\")re"),
                            R"(\"Time\": \"T\")");
}

class WireSamples : public fsulink::testing::TempRootTest {
 protected:
  void SetUp() override {
    samples = readme_samples();
    std::strcpy(APP_PAR.FSUID, "FSU-0001");
    session.qos = 1;
    session.mqtt_socket = MQ_STATE_CONNECTED;
    fsulink::records::store_set_point_callback(
        [](const char*, const char* signal, const char*) { return signal[0] == 'x' ? 1 : 0; });
  }

  // One signal of each kind the host may feed, and each value type.
  void feed_site() {
    SU_UPDATE_SIGNAL_INFO("fsu-main", "0416104001", SIG_TYPE_FLOAT, SIG_KIND_DEC3, "220.5");
    SU_UPDATE_SIGNAL_INFO("fsu-main", "0416001001", SIG_TYPE_INT, SIG_KIND_EVENT, "1");
    SU_UPDATE_SIGNAL_INFO("fsu-main", "0199001001", SIG_TYPE_FLOAT, SIG_KIND_DEC6, "41.5");
    SU_UPDATE_SIGNAL_INFO("fsu-main", "0199002001", SIG_TYPE_STRING, SIG_KIND_DEC6, "on line");
    SU_UPDATE_SIGNAL_INFO("fsu-main", "0199003001", SIG_TYPE_INT, 1, "7");
    SU_UPDATE_SIGNAL_INFO("fsu-main", "0199004001", SIG_TYPE_FLOAT, 5, "3.5");
    SU_UPDATE_SIGNAL_INFO("fsu-main", "0199005001", SIG_TYPE_INT, SIG_KIND_CHANGE, "1");
    SU_UPDATE_SIGNAL_INFO("temp-sensor-1", "0418101001", SIG_TYPE_FLOAT, SIG_KIND_DEC3, "23.5");
    SU_UPDATE_Dev_Attribute_INFO("fsu-main", "PRODUCT-1", "gateway", "secret");
  }

  // The one message the analyser published for a README request sample on topic.
  std::string answer_to(const std::string& request, const std::string& topic) {
    published().clear();
    fsulink::messages::analyse_downlink(&session, topic.c_str(), request.data(),
                                        static_cast<int>(request.size()), record_publish);
    EXPECT_EQ(published().size(), 1u) << request;
    return published().empty() ? "" : published().back().payload;
  }

  // The sample of that name must be text, times aside.
  void expect_sample(const std::string& name, const std::string& text) {
    ASSERT_EQ(samples.count(name), 1u) << "README has no sample " << name;
    EXPECT_EQ(timeless(samples[name]), timeless(text))
        << "sample " << name << " as the code produces it:\n"
        << text;
  }

  std::map<std::string, std::string> samples;
  MQTT_OPTIONS session{};
};

// A frame: byte 3, the length in two bytes big-endian, the text.
std::string unframed(const std::string& frame) {
  EXPECT_GE(frame.size(), 3u);
  EXPECT_EQ(frame[0], '\x03');
  EXPECT_EQ((static_cast<unsigned char>(frame[1]) << 8 | static_cast<unsigned char>(frame[2])),
            frame.size() - 3);
  return frame.size() >= 3 ? frame.substr(3) : "";
}

TEST_F(WireSamples, DataPointUpload) {
  feed_site();
  DEV_ONENET_upload_ALL("fsu-main", &session, &session.mqtt_socket, 1, "$dp", record_publish);
  ASSERT_EQ(published().size(), 1u);
  EXPECT_EQ(published()[0].topic, "$dp");
  expect_sample("dp-upload", unframed(published()[0].payload));
}

TEST_F(WireSamples, SetPointCommandAndItsAcknowledgment) {
  feed_site();
  const std::string ack = answer_to(samples["set-point-command"], "$creq/cmduuid");
  EXPECT_EQ(published().back().topic, "$crsp/cmduuid");
  expect_sample("set-point-ack", unframed(ack));
}

TEST_F(WireSamples, PropertyReadRequestAndItsReply) {
  feed_site();
  expect_sample("property-read-reply", answer_to(samples["property-read-request"],
                                                 "ctiot/download/fsu-main/property/read"));
  EXPECT_EQ(published().back().topic, "ctiot/upload///fsu-main/property/read/sync/m-0001");
}

TEST_F(WireSamples, PropertyReadOfUnknownSignalsGetsTheErrorReply) {
  feed_site();
  expect_sample("property-read-error", answer_to(samples["property-read-unknown"],
                                                 "ctiot/download/fsu-main/property/read"));
  EXPECT_EQ(published().back().topic, "ctiot/upload///fsu-main/property/read/async/reply");
}

TEST_F(WireSamples, PropertyWriteRequestAndItsReply) {
  feed_site();
  expect_sample("property-write-reply", answer_to(samples["property-write-request"],
                                                  "ctiot/download/fsu-main/property/write"));
  EXPECT_EQ(published().back().topic, "ctiot/upload///fsu-main/property/write/async/reply");
}

// Each ctiot uplink of the host on the fed site, as the first call after the feed sends
// it; the marks the get and control replies answer are set first.
TEST_F(WireSamples, CtiotUplinks) {
  feed_site();
  std::strcpy(APP_PAR.MQTT_HOST, "10.1.2.3");
  APP_PAR.mqtt_port = 1883;
  std::strcpy(APP_PAR.reg_host, "10.1.2.4");
  APP_PAR.reg_port = 8088;
  GET_property_flag_to_dev_list(1, "fsu-main", "0199003001");
  SET_param_flag_to_dev_list_AO("fsu-main", "0416104001");
  using Uplink = int (*)(const char*, MQTT_OPTIONS*, int*, int, const char*, su_mqtt_publish_fn);
  const std::pair<const char*, Uplink> uplinks[] = {
      {"ctiot-change-upload", DEV_property_upload_ALL_Change},
      {"ctiot-all-upload", DEV_property_upload_ALL},
      {"ctiot-get-reply", DEV_property_upload_ALL_Reply},
      {"ctiot-control-reply", DEV_property_set_Reply},
      {"ctiot-events", DEV_EVENT_upload_ALL},
      {"ctiot-online", DEV_ONLINE_Report},
      {"ctiot-time-request", DEV_NTP_Request},
      {"ctiot-version", DEV_ota_version_upload_ALL},
      {"ctiot-configuration", DEV_Config_Upload},
  };
  for (const auto& [name, uplink] : uplinks) {
    published().clear();
    ::testing::internal::CaptureStdout();
    uplink("fsu-main", &session, &session.mqtt_socket, 1, "ctiot/up", record_publish);
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(published().size(), 1u) << name;
    expect_sample(name, published()[0].payload);
  }
}

TEST_F(WireSamples, AcMonitorReport) {
  published().clear();
  SU_UPDATE_SIGNAL_INFO("1601", "0416104001", SIG_TYPE_FLOAT, SIG_KIND_DEC3, "230.72");
  SU_UPDATE_SIGNAL_INFO("1601", "0416001001", SIG_TYPE_INT, SIG_KIND_EVENT, "0");
  SU_UPDATE_SIGNAL_INFO("1601", "0416999001", SIG_TYPE_STRING, SIG_KIND_DEC6, "on line");
  SU_UPDATE_SIGNAL_INFO("9990001", "0418101005", SIG_TYPE_FLOAT, SIG_KIND_DEC3, "31.25");
  // The report takes meters and temperature sensors only; this one site holds nothing else.
  AC_MONITOR_PAR_T params{};
  fsulink::records::copy_field(params.DeviceType, "0501eafa3bb9459db917ad4a6049b7ee");
  fsulink::records::copy_field(params.MeterType, "fea58bed8fa8439c85095f8fcfb74535");
  fsulink::records::copy_field(params.SensorType, "f0cd29a86ff349f7bcffe4e5572c610b");
  fsulink::records::store_ac_monitor_params(params);
  ::testing::internal::CaptureStdout();
  AC_MONITOR_DATA_REPORT(&session, &session.mqtt_socket, 1, "ac/report", record_publish);
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(published().size(), 1u);
  expect_sample("ac-monitor-report", published()[0].payload);
}

}  // namespace
