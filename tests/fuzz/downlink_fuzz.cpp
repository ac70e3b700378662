// Feeds topics and payloads to the downlink analyser. Input: one byte with the topic's
// length, the topic, then the payload (everything that is left, without a terminator).
// The publish function checks what the analyser sends: topics that a broker accepts,
// acknowledgments framed with a correct length field, replies that are JSON.
#include <json-c/json.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "fsulink.h"
#include "messages/downlink/downlink_analyser.h"
#include "messages/downlink/topic_text.h"
#include "records/exported_records.h"

namespace {

void require(bool ok) {
  if (!ok) __builtin_trap();
}

int checking_publish(MQTT_OPTIONS* /*session*/, int* /*state*/, int /*qos*/, const char* topic,
                     const char* payload, int length) {
  require(topic != nullptr && length >= 0 && (payload != nullptr || length == 0));
  const std::string_view t(topic);
  require(fsulink::messages::fits_topic(t));
  if (t.rfind("$crsp/", 0) == 0) {
    require(t.size() <= 99);
    require(length >= 3 && static_cast<unsigned char>(payload[0]) == 3);
    const int framed =
        (static_cast<unsigned char>(payload[1]) << 8) | static_cast<unsigned char>(payload[2]);
    require(framed + 3 == length);
  } else {
    require(t.rfind("ctiot/upload/", 0) == 0 && t.size() <= 511);
    json_object* reply = json_tokener_parse(std::string(payload, length).c_str());
    require(reply != nullptr);
    json_object_put(reply);
  }
  return 0;
}

// Accepts values of even length and feeds the registry from inside the call, as a host may.
int host_callback(const char* device, const char* signal, const char* value) {
  require(device != nullptr && signal != nullptr && value != nullptr);
  SU_SIGNAL_VALUE_SET("GW", "fed", SIG_TYPE_STRING, 3, value);
  return std::strlen(value) % 2 == 0 ? 0 : 1;
}

char fuzz_root[] = "/tmp/fsulink-fuzz-XXXXXX";

void remove_root() {
  std::error_code ec;
  std::filesystem::remove_all(fuzz_root, ec);
}

// The run log goes to a root of its own, removed when the run ends.
void set_up_once() {
  static bool done = false;
  if (done) return;
  done = true;
  const char* root = mkdtemp(fuzz_root);
  if (root == nullptr) abort();
  atexit(remove_root);
  mkdir((std::string(root) + "/tmp").c_str(), 0700);
  setenv("FSULINK_ROOT", root, 1);
  std::strcpy(APP_PAR.FSUID, "FSU001");
  SU_SIGNAL_VALUE_SET("GW", "t1", SIG_TYPE_FLOAT, 4, "12.5");
  SU_SIGNAL_VALUE_SET("GW", "n1", SIG_TYPE_INT, 3, "3");
  SU_SIGNAL_VALUE_SET("GW", "s1", SIG_TYPE_STRING, 3, "on");
  SU_SIGNAL_VALUE_SET("SUB", "a1", SIG_TYPE_INT, 2, "1");
  SU_UPDATE_Dev_Attribute("GW", "PGW", "gateway", "pw");
  SU_UPDATE_Dev_Attribute("SUB", "PSUB", "meter", "pw");
  fsulink::records::store_set_point_callback(host_callback);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  set_up_once();
  if (size == 0) return 0;
  const size_t topic_length = std::min<size_t>(data[0], size - 1);
  const std::string topic(reinterpret_cast<const char*>(data + 1), topic_length);
  const size_t payload_length = size - 1 - topic_length;
  // A buffer of exactly the payload's length, so that reading past it is caught.
  std::unique_ptr<char[]> payload(new char[payload_length]);
  std::memcpy(payload.get(), data + 1 + topic_length, payload_length);
  static MQTT_OPTIONS session = [] {
    MQTT_OPTIONS s{};
    s.qos = 1;
    s.mqtt_socket = MQ_STATE_CONNECTED;
    return s;
  }();
  fsulink::messages::analyse_downlink(&session, topic.c_str(), payload.get(),
                                      static_cast<int>(payload_length), checking_publish);
  return 0;
}
