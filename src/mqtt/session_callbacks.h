#pragma once
// What the session does with the library's events: an arrived message is logged and
// copied into the session's downlink queue on the library's thread, and served later on
// the session thread.
#include "fsulink.h"
#include "messages/publish_target.h"
#include "mqtt/downlink_queue.h"

namespace fsulink::mqtt {

// On the library's thread: the loss's run-log entries and the state word set to lost.
void report_connection_lost(MQTT_OPTIONS* session);

// On the library's thread: the delivery's run-log entry.
void report_delivery_complete();

// The arrival's run-log entry: topic and payload (within its length) with their control
// characters escaped, so that text from the cloud cannot begin a log line of its own.
void log_arrival(const char* topic, int topic_length, const char* payload, int length);

// On the library's thread: logs the arrival and queues a copy; past the queue's bound
// for whole messages, a refusal record (logged), and past the refusals' bound too, logs
// and counts the drop. Never waits for the session.
void queue_arrival(DownlinkQueue& queue, const char* topic, int topic_length, const char* payload,
                   int length);

// On the session thread, under the session mutex: the analysis of one queued message,
// its whole topic included (a zero byte in it is part of it), with its replies and
// acknowledgments handed to replies (a refusal record is answered as refused).
void serve_downlink(MQTT_OPTIONS* session, const Downlink& message, messages::ReplySink* replies);

}  // namespace fsulink::mqtt
