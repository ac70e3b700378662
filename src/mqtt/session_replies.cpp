// The session's answers to the cloud's requests: kept in the reply store until the
// broker acknowledged them, sent in order whenever the session is connected; and the
// watch on a broker that keeps the link up but acknowledges nothing.
#include <string>
#include <utility>
#include <vector>

#include "mqtt/publish.h"
#include "mqtt/session_state.h"
#include "mqtt/session_state_word.h"
#include "records/health_counters.h"

namespace fsulink::mqtt {

namespace {

constexpr const char kTag[] = "Create Mqtt";
constexpr const char kStalledLog[] =
    "messages wait for their PUBACK longer than the broker wait: connection counted as lost";

}  // namespace

// On the library's thread: only noted, for the session thread to take.
void Session::delivery_complete(int token) {
  std::lock_guard<std::mutex> lock(deliveries_mutex_);
  deliveries_.push_back(token);
}

void Session::take_deliveries() {
  std::vector<int> delivered;
  {
    std::lock_guard<std::mutex> lock(deliveries_mutex_);
    delivered.swap(deliveries_);
  }
  for (int token : delivered) {
    replies_.delivered(token);
    history_delivered(token);
  }
}

int Session::send_reply(const char* topic, const char* payload, int length, int qos) {
  replies_.keep(topic, std::string(payload, static_cast<size_t>(length)), qos);
  flush_replies();
  if (replies_.next_unsent() != nullptr) records::count(records::Health::replies_kept);
  return 0;
}

void Session::flush_replies() {
  take_deliveries();
  while (const KeptReply* reply = replies_.next_unsent()) {
    if (load_state(&record_.mqtt_socket) != MQ_STATE_CONNECTED) return;
    int token = 0;
    const int rc =
        publish_tracked(&record_, reply->qos, reply->topic.c_str(), reply->payload.data(),
                        static_cast<int>(reply->payload.size()), &token);
    if (rc != 0) return;
    replies_.sent(token);
  }
}

void Session::check_stalled() {
  if (!client_ || load_state(&record_.mqtt_socket) != MQ_STATE_CONNECTED) return;
  if (!client_->stalled()) return;
  SULOG_WRITE(kTag, __LINE__, kStalledLog);
  connection_lost();
}

}  // namespace fsulink::mqtt
