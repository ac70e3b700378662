#pragma once
// What the session does with the library's events: an arrived message is logged and
// copied into the session's downlink queue on the library's thread, and served later on
// the session thread.
#include "fsulink.h"
#include "mqtt/downlink_queue.h"

namespace fsulink::mqtt {

// The arrival's run-log entry (the payload within its length).
void log_arrival(const char* topic, const char* payload, int length);

// On the library's thread: logs the arrival and queues a copy, or logs the drop when the
// queue is full. Never waits for the session.
void queue_arrival(DownlinkQueue& queue, const char* topic, int topic_length, const char* payload,
                   int length);

// On the session thread, under the session mutex: the analysis of one queued message,
// with its replies and acknowledgments sent through publish.
int serve_downlink(MQTT_OPTIONS* session, const Downlink& message, su_mqtt_publish_fn publish);

}  // namespace fsulink::mqtt
