#pragma once
// Settings of the parameter file beyond APP_PAR, whose exported layout stays as it is.
// Each is opt-in: at its default the link behaves, and the cloud sees, exactly what it
// did without it. Filled at the start call, read whole by the session.
#include <cstdint>
#include <string>
#include <vector>

namespace fsulink::records {

inline constexpr uint32_t kDefaultHistoryKib = 4096;
inline constexpr uint32_t kDefaultReplayIntervalMs = 200;

struct LinkOptions {
  uint32_t history_minutes = 0;  // 0: nothing kept while offline
  uint32_t history_kib = kDefaultHistoryKib;
  uint32_t replay_interval_ms = kDefaultReplayIntervalMs;
  bool reconnect_jitter = false;
  // Directory the kept snapshots are also written to, so that they outlast a restart; an
  // absolute path, taken as written. Empty: kept in memory only.
  std::string history_dir;
  // Topic filters subscribed after the session's own two; none: the two alone.
  std::vector<std::string> extra_subscriptions;
  uint32_t log_archives = 1;  // run-log archives kept: 1, the single "mqtt_run.zip"
};

LinkOptions link_options();
void store_link_options(const LinkOptions& options);

}  // namespace fsulink::records
