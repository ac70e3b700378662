#pragma once
// The MQTT session, stepped one pass at a time: the session thread calls tick() once a
// second; unit tests call it with a manual clock and a scripted client.
//
// The session owns the thread's copy of the session record. The copy's address is the
// context of the library's callbacks, so a Session never moves. The early-upload request
// and the upload period are read in the shared (global) record, where the analyser's
// request lands.
#include <cstdint>
#include <functional>
#include <memory>

#include "fsulink.h"
#include "mqtt/mqtt_client.h"
#include "platform/clock.h"

namespace fsulink::mqtt {

using UploadFn = std::function<int(const char* dev_id, MQTT_OPTIONS* session, int* mqtt_socket,
                                   int qos, const char* topic, su_mqtt_publish_fn publish)>;

struct SessionDeps {
  platform::Clock& clock;
  ClientFactory& clients;
  su_mqtt_publish_fn publish;
  UploadFn upload;
};

inline constexpr uint32_t kConnectThrottleSec = 10;
inline constexpr int kConnectCountWrap = 10;
inline constexpr uint32_t kEarlyUploadDelaySec = 25;
inline constexpr uint32_t kEarlyUploadWindowSec = 4;

class Session {
 public:
  // launched is the record filled by the launcher (copied whole); shared is the global
  // record that holds the upload period and the early-upload request.
  Session(const MQTT_OPTIONS& launched, MQTT_OPTIONS& shared, SessionDeps deps);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // One pass: heartbeat, state handling, then the connect sequence or the connected pass.
  void tick();

  MQTT_OPTIONS& record() { return record_; }

 private:
  void connect_sequence();
  bool connect_throttled(uint32_t now) const;
  void write_connecting_status(uint32_t now);
  void discard_client();
  bool install_client();
  void subscribe(const char* topic, int assert_line);
  void connected_pass();
  bool take_early_upload(uint32_t now);
  bool periodic_upload_due(uint32_t now) const;
  void upload();

  MQTT_OPTIONS record_;
  MQTT_OPTIONS& shared_;
  SessionDeps deps_;
  ConnectSettings settings_;
  std::unique_ptr<MqttClient> client_;
};

}  // namespace fsulink::mqtt
