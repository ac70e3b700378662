#pragma once
// The MQTT session, stepped one pass at a time: the session thread calls tick() once a
// second, and serve_downlinks() as soon as the library's thread has queued a message;
// unit tests call both with a manual clock and a scripted client.
//
// The session owns the thread's copy of the session record and the downlink queue; its
// client reports to it, so a Session never moves. The early-upload request
// and the upload period are read in the shared (global) record, where the analyser's
// request lands. Its uploads, downlink handling and client changes hold the one session
// mutex, that of the global record, which the host's uplinks hold too; the publish
// function finds the session's client through the session link.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fsulink.h"
#include "messages/publish_target.h"
#include "messages/upload/signal_pool.h"
#include "mqtt/ack_store.h"
#include "mqtt/downlink_queue.h"
#include "mqtt/history_dir.h"
#include "mqtt/history_store.h"
#include "mqtt/mqtt_client.h"
#include "mqtt/reconnect_backoff.h"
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

inline constexpr uint32_t kConnectThrottleSec = 10;
inline constexpr int kConnectCountWrap = 10;
inline constexpr uint32_t kEarlyUploadDelaySec = 25;
inline constexpr std::chrono::seconds kPassPeriod{1};
// The longest run of queued downlinks served at one go: the passes (heartbeat, reconnect)
// come between runs while a flood of commands, or a slow host, keeps the queue full.
inline constexpr int64_t kDownlinkSliceMs = 1000;

// An upload falls due when none was made, when the clock stands before the last one, or
// when more than the period has passed since it: for the live uploads and the kept ones.
constexpr bool upload_due(uint32_t last_sec, uint32_t now_sec, uint32_t period_sec) {
  return last_sec == 0 || last_sec > now_sec || last_sec + period_sec < now_sec;
}

class Session final : private ClientEvents, private messages::ReplySink {
 public:
  // launched is the record filled by the launcher (copied whole); shared is the global
  // record that holds the upload period and the early-upload request.
  Session(const MQTT_OPTIONS& launched, MQTT_OPTIONS& shared, SessionDeps deps);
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

  MQTT_OPTIONS& record() { return record_; }
  // Sends the next kept snapshot frame when one is due: connected, the live upload of
  // this connection done, and the replay interval passed since the last kept frame.
  void replay_history();
  // The random source of the jittered reconnect (seeded from the system by default).
  void use_random(RandomSource random);
  ClientEvents& events() { return *this; }

 private:
  void connection_lost() override;
  void message_arrived(const char* topic, int topic_length, const char* payload,
                       int length) override;
  void delivery_complete(int token) override;
  int send_reply(const char* topic, const char* payload, int length, int qos) override;
  void flush_replies();
  void take_deliveries();
  void check_stalled();
  void serve_downlinks_locked();
  void serve_slice(bool lock_each);
  void connect_sequence();
  bool connect_throttled(uint32_t now) const;
  void note_connect_result(int rc, uint32_t now);
  void write_connecting_status(uint32_t now);
  void discard_client();
  bool install_client();
  void subscribe(const char* topic, int assert_line);
  void connected_pass();
  bool take_early_upload(uint32_t now);
  bool periodic_upload_due(uint32_t now) const;
  void upload();
  int publish_frame(const std::string& frame, int* token);
  void keep_offline_snapshot();
  void keep_frames(std::vector<std::string> frames);
  bool replay_ready() const;
  std::optional<std::chrono::milliseconds> replay_wait();
  void note_snapshot_delivered();
  void take_back_history();
  void track_live_frame(int token, const std::string& frame);
  void history_delivered(int token);
  void history_link_lost();

  MQTT_OPTIONS record_;
  MQTT_OPTIONS& shared_;
  SessionDeps deps_;
  ConnectSettings settings_;
  DownlinkQueue queue_;
  AckStore replies_;
  // Tokens whose delivery the library's thread reported, for the session thread to take.
  std::mutex deliveries_mutex_;
  std::vector<int> deliveries_;
  std::unique_ptr<MqttClient> client_;
  // Why the last connect was refused, when the client could tell (a TLS check); shown in
  // the status text until a connect succeeds.
  std::string refusal_;
  // The uploads reuse their signal objects from one period to the next.
  messages::SignalObjectPool kept_;
  records::LinkOptions options_;
  std::optional<ReconnectBackoff> backoff_;  // with mqtt_reconnect_jitter=1 only
  std::optional<HistoryDir> history_dir_;    // with mqtt_history_dir set only; outlives history_
  std::optional<HistoryStore> history_;      // with mqtt_history_minutes > 0 only
  int64_t last_due_sec_ = 0;                 // the last upload made or kept
  int64_t next_replay_ms_ = 0;
  // With the history on: the live upload's frames the broker has not acknowledged yet.
  struct LiveFrame {
    int token;
    std::string frame;
  };
  std::vector<LiveFrame> live_in_flight_;
};

}  // namespace fsulink::mqtt
