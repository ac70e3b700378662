#pragma once
// The MQTT session, stepped one pass at a time: the session thread calls tick() once a
// second, and serve_downlinks() as soon as the library's thread has queued a message;
// unit tests call both with a manual clock and a scripted client.
//
// The session owns its record, the downlink queue, the reply store and the connect
// sequence with its client; the client reports to it, so a Session never moves. The
// upload period and the early-upload request it reads in the exported record, the host's
// view (records/session_view.h). Its uploads, downlink handling and client changes hold
// the one session mutex, that of the exported record, which the host's uplinks hold too.
// Everything the session sends goes through its own handle (publish_session); a host's
// publish reaches it through the session link.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "fsulink.h"
#include "messages/publish_target.h"
#include "messages/upload/signal_pool.h"
#include "mqtt/ack_store.h"
#include "mqtt/connect_sequence.h"
#include "mqtt/delivery_mailbox.h"
#include "mqtt/downlink_queue.h"
#include "mqtt/mqtt_client.h"
#include "mqtt/publish.h"
#include "mqtt/reconnect_backoff.h"
#include "mqtt/session_history.h"
#include "mqtt/session_record.h"
#include "platform/clock.h"
#include "records/link_options.h"

namespace fsulink::mqtt {

struct SessionDeps {
  platform::Clock& clock;
  ClientFactory& clients;
  // How long the broker may keep a publish or its PUBACK waiting; 0 for the client's
  // own bound (one and a half keep-alive intervals).
  int broker_wait_ms = 0;
  DownlinkBounds downlink_bounds = {};
};

inline constexpr uint32_t kEarlyUploadDelaySec = 25;
inline constexpr std::chrono::seconds kPassPeriod{1};
// The longest run of queued downlinks served at one go: the passes (heartbeat, reconnect)
// come between runs while a flood of commands, or a slow host, keeps the queue full.
inline constexpr int64_t kDownlinkSliceMs = 1000;

class Session final : private ClientEvents, private messages::ReplySink, private ConnectHooks {
 public:
  // launched is the record filled by the launcher, copied whole into the session's own.
  Session(const MQTT_OPTIONS& launched, SessionDeps deps);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // One pass: the queued downlinks, heartbeat, state handling, then the connect sequence
  // or the connected pass.
  void tick();
  // Serves the queued downlinks in arrival order, each under the session mutex, for up
  // to one slice.
  void serve_downlinks();
  // One turn of the session thread: waits until a downlink is queued or next_pass_ms (on
  // the clock's monotonic milliseconds) comes, serves the queue and, once next_pass_ms
  // has come, runs a pass and sets the next one a period later. 0 runs a pass at once.
  void run_once(int64_t& next_pass_ms);

  MQTT_OPTIONS& record() { return *record_; }
  // Sends the next kept snapshot frame when one is due: connected, the live upload of
  // this connection done, and the replay interval passed since the last kept frame.
  void replay_history();
  // The random source of the jittered reconnect (seeded from the system by default).
  void use_random(RandomSource random) { connect_.use_random(std::move(random)); }
  // What the session's client reports to (a test plays the library's thread through it).
  ClientEvents& events() { return *this; }

 private:
  // The library's events (on its thread).
  void connection_lost() override;
  void message_arrived(const char* topic, int topic_length, const char* payload,
                       int length) override;
  void delivery_complete(int token) override { deliveries_.post(token); }
  // The analyser's answers.
  int send_reply(const char* topic, const char* payload, int length, int qos) override;
  // The connect sequence's.
  void client_gone() override;
  void connected() override { flush_replies(); }

  bool is_connected() const;
  SessionHandle handle() { return {&*record_, &record_->mqtt_socket, connect_.client()}; }
  void flush_replies();
  void take_deliveries();
  void check_stalled();
  void serve_slice(bool lock_each);
  void connected_pass();
  bool take_early_upload(uint32_t now);
  bool periodic_upload_due(uint32_t now) const;
  void upload();
  bool publish_frame(const std::string& frame, int* token);
  bool replay_ready() const;

  SessionRecord record_;
  SessionDeps deps_;
  records::LinkOptions options_;
  DownlinkQueue queue_;
  AckStore replies_;
  DeliveryMailbox deliveries_;
  // The uploads reuse their signal objects from one period to the next.
  messages::SignalObjectPool kept_;
  ConnectSequence connect_;
  std::optional<SessionHistory> history_;  // with mqtt_history_minutes > 0 only
};

}  // namespace fsulink::mqtt
