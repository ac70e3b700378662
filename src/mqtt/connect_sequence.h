#pragma once
// The connect sequence of the session (state 0): throttled attempts (or the jittered
// backoff), a new client for every attempt, the two subscriptions and any further ones
// the parameter file names. It owns the session's client: installs it, and discards it
// under the session mutex so that no publish can reach it once it goes.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "fsulink.h"
#include "mqtt/mqtt_client.h"
#include "mqtt/reconnect_backoff.h"
#include "platform/clock.h"
#include "records/link_options.h"

namespace fsulink::mqtt {

inline constexpr uint32_t kConnectThrottleSec = 10;
inline constexpr int kConnectCountWrap = 10;

// What the session does when its client changes.
class ConnectHooks {
 public:
  // A client was destroyed: no more of its events will come.
  virtual void client_gone() = 0;
  // Connected and subscribed.
  virtual void connected() = 0;

 protected:
  ~ConnectHooks() = default;
};

struct ConnectParts {
  MQTT_OPTIONS& record;  // the session's own: texts, counters, times, state word
  platform::Clock& clock;
  ClientFactory& clients;
  ClientEvents& events;  // registered with every client
  ConnectHooks& hooks;
  const records::LinkOptions& options;
};

class ConnectSequence {
 public:
  ConnectSequence(ConnectParts parts, int broker_wait_ms);
  ConnectSequence(const ConnectSequence&) = delete;
  ConnectSequence& operator=(const ConnectSequence&) = delete;

  // One pass in state 0.
  void run();
  void discard_client();
  // The connection was lost at now: the backoff, when on, counts it.
  void lost(uint32_t now);
  // The random source of the jittered reconnect (seeded from the system by default).
  void use_random(RandomSource random);
  MqttClient* client() const { return client_.get(); }

 private:
  bool throttled(uint32_t now) const;
  void note_result(int rc, uint32_t now);
  void write_connecting_status(uint32_t now);
  bool install_client();
  void subscribe_all();
  void subscribe(const char* topic, int assert_line);

  ConnectParts parts_;
  ConnectSettings settings_;
  std::unique_ptr<MqttClient> client_;
  // Why the last connect was refused, when the client could tell (a TLS check); shown in
  // the status text until a connect succeeds.
  std::string refusal_;
  std::optional<ReconnectBackoff> backoff_;  // with mqtt_reconnect_jitter=1 only
};

}  // namespace fsulink::mqtt
