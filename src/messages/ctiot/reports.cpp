// The small reports: online status, time request, firmware version and the unit's
// connection configuration, each one message of fixed keys; and TEST_PUB, a fixed sample
// of a synchronous property read request for one property of a sub-device, published as
// it stands, for trying out a platform's request path.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fsulink.h"
#include "messages/ctiot/envelope.h"
#include "messages/ctiot/uplink_edge.h"
#include "messages/ctiot/uplink_send.h"
#include "messages/json_ptr.h"
#include "platform/boundary.h"
#include "records/exported_records.h"

namespace fsulink::messages::ctiot {

namespace {

// Builds and publishes small JSON messages that differ only in their last members. Each report's
// exported function hands its name and a Body callback to guarded_report, which runs report; that
// writes the shared leading members, lets the callback append its own, and sends the result.
// TEST_PUB goes round this path and sends a constant string. Nothing defined here keeps state
// between calls; the configuration report reads the exported records afresh each time.
constexpr char kOnline[] = "DEV_ONLINE_Report";
constexpr char kTimeRequest[] = "DEV_NTP_Request";
constexpr char kVersion[] = "DEV_ota_version_upload_ALL";
constexpr char kConfig[] = "DEV_Config_Upload";
constexpr char kDeviceId[] = "deviceId";
constexpr int kFailed = -1;

constexpr char kFirmwareId[] = "KALDO_2303";

constexpr char kSampleName[] = "TEST_PUB";
// Sent byte for byte: neither the caller's device_id nor the current time enters this text.
constexpr char kSampleRequest[] =
    "{\"deviceId\":\"FSU0000000000001\",\"isSubDevice\":1,"
    "\"messageId\":\"0123456789abcdef0123456789abcdef\",\"properties\":[\"0418101001\"],"
    "\"requestType\":1,\"subDeviceId\":\"SUB0000000000001\",\"timestamp\":1690163803000}";

constexpr char kVersionFormat[] = "V1.0_Time(%s %s)";
// The filled format takes 31 characters: 10 before the date, 11 for __DATE__, a space, 8 for
// __TIME__ and the closing bracket.
constexpr size_t kVersionText = 100;
constexpr char kRegisterServerFormat[] = "http://%s:%d/v1/common/register";
constexpr char kMqttServerFormat[] = "tcp://%s:%d";
// With a five-digit port the register address has 32 characters besides the host, so hosts of up
// to 167 characters fit together with the terminator. snprintf cuts longer text and still
// terminates it.
constexpr size_t kServerText = 200;

// The unit's reporting plan, as the platform expects to be told it.
constexpr int kIncrementUploadInterval = 300;
constexpr int kFullUploadInterval = 1800;
constexpr int kRepeatAlarmUploadInterval = 3200;
constexpr int kHeartBeatInterval = 600;
constexpr int kCleanSession = 1;
// Members the platform's configuration message has room for; the unit reports none of
// these credentials and addresses, so each is always the empty text.
constexpr const char* kUnreported[] = {"accessKeyId", "secretAccessKey", "endPoint",
                                       "vpnAddr",     "vpnUser",         "vpnPassword"};

// Taking 64 bits lets the int constants and the unsigned 16-bit port share one helper without
// narrowing.
void add_int(json_object* msg, const char* key, int64_t value) {
  json_add_new(msg, key, json_checked(json_object_new_int64(value)));
}

void add_text(json_object* msg, const char* key, std::string_view text) {
  json_add_new(msg, key, json_new_string(text));
}

using Body = void (*)(json_object* msg);

// report calls its callback unconditionally, so a message with only the leading members needs an
// empty function rather than a null pointer.
void no_body(json_object* /*msg*/) {}

void online_body(json_object* msg) { add_int(msg, "status", 1); }

void version_body(json_object* msg) {
  char version[kVersionText] = {};
  // Both macros are fixed when this source file is compiled, so rebuilding other files alone
  // leaves the reported version unchanged.
  std::snprintf(version, sizeof version, kVersionFormat, __DATE__, __TIME__);
  add_text(msg, "firmwareId", kFirmwareId);
  add_text(msg, "version", version);
}

void config_body(json_object* msg) {
  char register_server[kServerText] = {};
  char mqtt_server[kServerText] = {};
  // Read once, so that the port inside mqttServer and the separate mqttServerPort agree even if
  // the record changes meanwhile. Port 1883 gives a text ending in ":1883" and the number 1883.
  const uint16_t mqtt_port = records::broker_port();
  // Keep c_str() inside the call: a host returned as a temporary string lives only until the full
  // expression ends.
  std::snprintf(register_server, sizeof register_server, kRegisterServerFormat,
                records::registration_host().c_str(), static_cast<int>(APP_PAR.reg_port));
  std::snprintf(mqtt_server, sizeof mqtt_server, kMqttServerFormat, records::mqtt_host().c_str(),
                static_cast<int>(mqtt_port));
  // These values are only reported. Changing one alters the message, but nothing in these
  // functions is timed by it.
  add_int(msg, "incrementUploadInterval", kIncrementUploadInterval);
  add_int(msg, "fullUploadInterval", kFullUploadInterval);
  add_int(msg, "repeatAlarmUploadInterval", kRepeatAlarmUploadInterval);
  add_int(msg, "heartBeatInterval", kHeartBeatInterval);
  add_int(msg, "cleanSession", kCleanSession);
  add_text(msg, "registerServer", register_server);
  add_text(msg, "mqttServer", mqtt_server);
  add_int(msg, "mqttServerPort", mqtt_port);
  for (const char* key : kUnreported) add_text(msg, key, "");
}

// "deviceId", "timestamp", then the report's own members; returns the publish result.
int report(const Uplink& call, Body body) {
  // A refused call or a session that cannot be held returns -1 before any message is built.
  if (!accepted(call)) return kFailed;
  // The hold lasts until this function returns, so it covers both the building and the publish.
  const platform::MutexHold session = hold_session(call.to.session, call.name);
  if (!session.held()) return kFailed;
  JsonPtr msg = json_new_object();
  add_text(msg.get(), kDeviceId, call.device_id);
  add_timestamp(msg.get(), now_seconds());
  // json-c serialises members in the order they were added, so the callback runs last to keep
  // "deviceId" and "timestamp" in front. A callback that added either key again would replace its
  // value.
  body(msg.get());
  const int rc = show_and_send(msg.get(), call.topic, call.to);
  SULOG_WRITE(kPubInfoTag, __LINE__, "%s", call.name);
  return rc;
}

// uplink is called inside the lambda, so packing the arguments runs under guarded as well as the
// report itself. The lambda captures by reference, which works because guarded hands back its
// result before these parameters go out of scope.
int guarded_report(const char* name, const char* device_id, MQTT_OPTIONS* session, int* mqtt_socket,
                   int qos, const char* topic, su_mqtt_publish_fn publish, Body body) {
  return platform::guarded(name, kFailed, [&] {
    return report(uplink(name, device_id, session, mqtt_socket, qos, topic, publish), body);
  });
}

}  // namespace

}  // namespace fsulink::messages::ctiot

using fsulink::messages::ctiot::guarded_report;

extern "C" {

FSULINK_API int DEV_ONLINE_Report(const char* device_id, MQTT_OPTIONS* session, int* mqtt_socket,
                                  int qos, const char* topic, su_mqtt_publish_fn publish) {
  using namespace fsulink::messages::ctiot;
  return guarded_report(kOnline, device_id, session, mqtt_socket, qos, topic, publish, online_body);
}

FSULINK_API int DEV_NTP_Request(const char* device_id, MQTT_OPTIONS* session, int* mqtt_socket,
                                int qos, const char* topic, su_mqtt_publish_fn publish) {
  using namespace fsulink::messages::ctiot;
  return guarded_report(kTimeRequest, device_id, session, mqtt_socket, qos, topic, publish,
                        no_body);
}

FSULINK_API int DEV_ota_version_upload_ALL(const char* device_id, MQTT_OPTIONS* session,
                                           int* mqtt_socket, int qos, const char* topic,
                                           su_mqtt_publish_fn publish) {
  using namespace fsulink::messages::ctiot;
  return guarded_report(kVersion, device_id, session, mqtt_socket, qos, topic, publish,
                        version_body);
}

FSULINK_API int DEV_Config_Upload(const char* device_id, MQTT_OPTIONS* session, int* mqtt_socket,
                                  int qos, const char* topic, su_mqtt_publish_fn publish) {
  using namespace fsulink::messages::ctiot;
  return guarded_report(kConfig, device_id, session, mqtt_socket, qos, topic, publish, config_body);
}

FSULINK_API int TEST_PUB(const char* device_id, MQTT_OPTIONS* session, int* mqtt_socket, int qos,
                         const char* topic, su_mqtt_publish_fn publish) {
  using namespace fsulink::messages::ctiot;
  // Returns 0 whether the call is refused, the session cannot be held or the publish fails, so
  // unlike the reports its result tells the caller nothing about delivery.
  return fsulink::platform::guarded(kSampleName, 0, [&] {
    const Uplink call = uplink(kSampleName, device_id, session, mqtt_socket, qos, topic, publish);
    if (!accepted(call, false)) return 0;
    const fsulink::platform::MutexHold hold = hold_session(session, kSampleName);
    // The publish result is dropped here. The hold outlives the send, because it is released only
    // when the lambda returns.
    if (hold.held()) send(kSampleRequest, topic, call.to);
    return 0;
  });
}

}  // extern "C"
