#pragma once
// The health report: the plug-in's counters as one JSON object, for the host (an exported
// call) and for "/tmp/fsulink_health.json", which the launcher thread rewrites once a
// minute.
#include <cstdint>
#include <string>

#include "records/health_counters.h"

namespace fsulink::mqtt {

inline constexpr int kHealthReportVersion = 1;
inline constexpr int64_t kHealthFilePeriodMs = int64_t{60} * 1000;
inline constexpr const char kHealthFile[] = "/tmp/fsulink_health.json";

// {"version":1,"time":<now_sec>,<one member per counter, in the counters' order>}
std::string health_json(const records::HealthValues& values, int64_t now_sec);

// Writes the report to the health file (under FSULINK_ROOT) as a whole; false on failure,
// which the run log reports at most once a minute.
bool write_health_file(int64_t now_sec);

// Rewrites the health file when a period has passed since the last write (at once on
// the first call), on a clock that never steps back.
class HealthFileSchedule {
 public:
  void step(int64_t monotonic_ms, int64_t now_sec);

 private:
  bool written_ = false;
  int64_t last_ms_ = 0;
};

}  // namespace fsulink::mqtt
