#pragma once
// The plug-in's health counters, kept from the library's load: every module that sees an
// event counts it here (one atomic add, from any thread), and the health report reads them
// all. Counters only grow; the gauges hold the latest value set.
#include <array>
#include <cstddef>
#include <cstdint>

namespace fsulink::records {

enum class Health : size_t {
  connect_attempts,
  connects,
  connection_losses,
  last_connect_rc,    // gauge: the library's code of the latest attempt (0 connected)
  last_connect_time,  // gauge: wall-clock second of that attempt
  uploads,
  frames_sent,
  frames_refused,
  commands_received,
  commands_acknowledged,
  commands_dropped,
  commands_refused,  // answered as refused: the downlink queue had no room to run them
  replies_kept,      // replies that waited for the broker while the link was down
  replies_dropped,   // the reply store was full: its oldest went
  property_requests_answered,
  log_rotations,
  archive_failures,
  downlink_queue_depth,  // gauge
  bytes_published,
  history_snapshots_kept,
  history_snapshots_dropped,  // the byte budget was full
  history_snapshots_expired,  // older than the kept minutes
  history_frames_replayed,
  history_snapshots_stored,  // gauge
  history_bytes_stored,      // gauge
  messages_in_flight,        // gauge: QoS 1 messages the broker has not acknowledged yet
  count_,
};

inline constexpr size_t kHealthItems = static_cast<size_t>(Health::count_);
using HealthValues = std::array<int64_t, kHealthItems>;

void count(Health item, int64_t by = 1);
void set_gauge(Health item, int64_t value);
HealthValues health_values();
// Every counter and gauge back to 0, as at the library's load (a test process runs many
// cases; the plug-in itself never resets them).
void reset_health();

}  // namespace fsulink::records
