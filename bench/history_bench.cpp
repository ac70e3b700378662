// The snapshot history: what one kept snapshot costs (the budget's charge: the frames
// with their string and vector overhead), and the time to build and keep one, at 100,
// 1,000 and 10,000 signals (100 per device, the upload bench's mix of kinds).
//
// Counters: frames per snapshot, payload_bytes (the frames' bytes as sent), kept_bytes
// (what the store charges), per_default_budget (snapshots the 4 MiB default holds).
//
// Run with standard output sent to /dev/null: every run-log entry is printed there too.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_registry.h"
#include "fsulink.h"
#include "messages/upload/data_point_upload.h"
#include "mqtt/snapshot_history.h"
#include "records/link_options.h"

namespace {

using fsulink::bench::grow_registry;

std::vector<std::string> snapshot_frames(MQTT_OPTIONS& session) {
  std::vector<std::string> frames;
  fsulink::messages::upload_all(
      &session, &session.mqtt_socket, 1, "$dp",
      [&frames](MQTT_OPTIONS*, int*, int, const char*, const char* p, int n) {
        frames.emplace_back(p, static_cast<size_t>(n));
        return 0;
      });
  return frames;
}

void BM_KeepSnapshot(benchmark::State& state) {
  grow_registry(static_cast<int>(state.range(0)));
  MQTT_OPTIONS session{};
  const size_t budget = size_t{fsulink::records::kDefaultHistoryKib} * 1024;
  fsulink::mqtt::SnapshotHistory history(60, budget);
  size_t frames = 0;
  size_t payload = 0;
  int64_t t = 1700000000;
  for (auto _ : state) {
    std::vector<std::string> f = snapshot_frames(session);
    frames = f.size();
    payload = 0;
    for (const std::string& s : f) payload += s.size();
    history.keep(t += 60, std::move(f));
  }
  std::vector<std::string> sample = snapshot_frames(session);
  for (std::string& s : sample) s.shrink_to_fit();
  sample.shrink_to_fit();
  const size_t kept = fsulink::mqtt::SnapshotHistory::cost(sample);
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["payload_bytes"] = static_cast<double>(payload);
  state.counters["kept_bytes"] = static_cast<double>(kept);
  state.counters["per_default_budget"] = static_cast<double>(budget / kept);
}
BENCHMARK(BM_KeepSnapshot)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
