// The session's side of the library's callbacks. The library's thread only stores the
// state or copies the message into the session's queue; the session thread does the rest.
#include "mqtt/session_callbacks.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "fsulink.h"
#include "logging/log_escape.h"
#include "messages/downlink/downlink_analyser.h"
#include "messages/downlink/downlink_refusal.h"
#include "mqtt/session_state_word.h"
#include "platform/boundary.h"
#include "records/health_counters.h"

namespace fsulink::mqtt {

namespace {

constexpr const char kTag[] = "Create Mqtt";

}  // namespace

void report_connection_lost(MQTT_OPTIONS* session) {
  MyLog(1, "MQTTClient_connectionLost 1\r\n");
  if (session != nullptr) store_state(&session->mqtt_socket, MQ_STATE_LOST);
  MyLog(1, "MQTTClient_connectionLost 2\r\n");
  MyLog(1, "MQTTClient_connectionLost 3\r\n");
}

void report_delivery_complete() { MyLog(1, "deliveryComplete\r\n"); }

void log_arrival(const char* topic, int topic_length, const char* payload, int length) {
  const std::string shown_topic = logging::log_escaped(
      topic != nullptr ? std::string_view(topic, static_cast<size_t>(std::max(topic_length, 0)))
                       : std::string_view());
  const std::string shown_payload = logging::log_escaped(
      payload != nullptr ? std::string_view(payload, static_cast<size_t>(std::max(length, 0)))
                         : std::string_view());
  MyLog(1, "Callback:  message received on topic %s is %s.", shown_topic.c_str(),
        shown_payload.c_str());
}

namespace {

constexpr const char kRefusedLog[] =
    "downlink queue full (%zu bytes), message on %s (%d bytes) kept to be answered as refused";
constexpr const char kOversizeLog[] =
    "message on %s (%d bytes) larger than the downlink queue (%zu bytes), kept to be answered as "
    "refused";
constexpr const char kNoAnswerLog[] =
    "downlink queue full (%zu bytes), message on %s dropped (%d bytes): it has no answer";
constexpr const char kDroppedLog[] =
    "downlink queue full (%zu bytes) and refusals full (%zu bytes), message on %s dropped (%d "
    "bytes)";

// Past the bound for whole messages: kept as a refusal record when it has an answer and
// the refusals have room, else dropped. Each way has its own entry.
void queue_refusal(DownlinkQueue& queue, std::string_view topic, const char* payload, int length) {
  const DownlinkBounds& bounds = queue.bounds();
  const std::string shown = logging::log_escaped(topic);
  std::optional<std::string> record =
      platform::guarded("refusal record", std::optional<std::string>(),
                        [&] { return messages::refusal_payload(topic, payload, length); });
  if (!record) {
    records::count(records::Health::commands_dropped);
    SULOG_WRITE(kTag, __LINE__, kNoAnswerLog, bounds.whole_bytes, shown.c_str(), length);
    return;
  }
  if (!queue.push_refusal(std::string(topic), std::move(*record))) {
    records::count(records::Health::commands_dropped);
    SULOG_WRITE(kTag, __LINE__, kDroppedLog, bounds.whole_bytes, bounds.refusal_bytes,
                shown.c_str(), length);
    return;
  }
  if (downlink_cost(topic.size(), static_cast<size_t>(length)) > bounds.whole_bytes) {
    SULOG_WRITE(kTag, __LINE__, kOversizeLog, shown.c_str(), length, bounds.whole_bytes);
  } else {
    SULOG_WRITE(kTag, __LINE__, kRefusedLog, bounds.whole_bytes, shown.c_str(), length);
  }
}

}  // namespace

void queue_arrival(DownlinkQueue& queue, const char* topic, int topic_length, const char* payload,
                   int length) {
  log_arrival(topic, topic_length, payload, length);
  const size_t size = static_cast<size_t>(length);
  if (!queue.push(topic, static_cast<size_t>(topic_length), payload, size)) {
    queue_refusal(queue, std::string_view(topic, static_cast<size_t>(topic_length)), payload,
                  length);
  }
  records::set_gauge(records::Health::downlink_queue_depth, static_cast<int64_t>(queue.size()));
}

void serve_downlink(MQTT_OPTIONS* session, const Downlink& message, messages::ReplySink* replies) {
  // What the analyser refused it has logged; nothing more is owed to the broker.
  platform::guarded_void("serve_downlink", [&] {
    // Everything the analyser sends goes to the session's replies, never to a publish
    // function: the session sends it through its own handle.
    messages::PublishTarget to = messages::target_of(session, nullptr);
    to.replies = replies;
    messages::analyse_downlink(
        std::string_view(message.topic), message.payload.data(),
        static_cast<int>(message.payload.size()), to,
        message.refused ? messages::DownlinkMode::refuse : messages::DownlinkMode::serve);
  });
}

}  // namespace fsulink::mqtt
