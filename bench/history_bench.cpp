// The snapshot history on a site whose measured values differ from signal to signal and of
// which a tenth change between two uploads, at 100, 1,000 and 10,000 signals (100 per
// device, the upload bench's mix of kinds).
//
//   Build   the upload built into its frames, as an offline pass does before keeping it.
//   Keep    the frames packed into the store (against the snapshot kept before).
//   KeepPastTheHour  the same once an hour is kept: the oldest expires first.
//   Hour    60 snapshots (an hour at 1 upload a minute) kept with the default budget.
//   Replay  the hour's kept frames unpacked and handed out, oldest first, each accepted.
//
// Counters: frames per snapshot, payload_bytes (the frames' bytes as sent), kept_bytes
// (what the store charges per kept snapshot in the hour: its bytes after 60 kept, over
// 60), hour_bytes (the store's bytes then), hour_kept (snapshots it then holds, of 60).
//
// Run with standard output sent to /dev/null: every run-log entry is printed there too.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bench_main.h"
#include "bench_registry.h"
#include "fsulink.h"
#include "messages/upload/data_point_upload.h"
#include "mqtt/history_store.h"
#include "records/link_options.h"
#include "support/own_root.h"

namespace {

using fsulink::bench::feed_round;
using fsulink::bench::grow_registry;
using fsulink::mqtt::HistoryStore;

constexpr int kHour = 60;
constexpr int64_t kT0 = 1700000000;

void prepare(int signals) {
  grow_registry(signals);
  feed_round(signals, 0);
}

std::vector<std::string> snapshot_frames() {
  std::vector<std::string> frames;
  fsulink::messages::FunctionSink sink([&frames](const std::string& frame) {
    frames.push_back(frame);
    return 0;
  });
  fsulink::messages::upload_all(sink);
  return frames;
}

size_t default_budget() { return size_t{fsulink::records::kDefaultHistoryKib} * 1024; }

// An hour kept with the default budget, the round counted on from round.
void keep_hour(HistoryStore& history, int signals, int& round) {
  for (int i = 0; i < kHour; ++i) {
    feed_round(signals, ++round);
    history.keep(kT0 + int64_t{60} * round, snapshot_frames());
  }
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_BuildUpload(benchmark::State& state) {
  const int signals = static_cast<int>(state.range(0));
  prepare(signals);
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    feed_round(signals, ++round);
    state.ResumeTiming();
    benchmark::DoNotOptimize(snapshot_frames());
  }
}

// Keeps into a store holding less than an hour, so that nothing goes for room or age.
void BM_KeepSnapshot(benchmark::State& state) {
  const int signals = static_cast<int>(state.range(0));
  prepare(signals);
  std::optional<HistoryStore> history;
  int round = 0;
  size_t frames = 0;
  size_t payload = 0;
  for (auto _ : state) {
    if (!history || history->snapshots() == kHour) history.emplace(kHour, default_budget());
    feed_round(signals, ++round);
    std::vector<std::string> f = snapshot_frames();
    frames = f.size();
    payload = 0;
    for (const std::string& s : f) payload += s.size();
    const auto start = std::chrono::steady_clock::now();
    history->keep(kT0 + int64_t{60} * round, std::move(f));
    state.SetIterationTime(seconds_since(start));
  }
  HistoryStore hour(kHour, default_budget());
  keep_hour(hour, signals, round);
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["payload_bytes"] = static_cast<double>(payload);
  state.counters["kept_bytes"] = static_cast<double>(hour.bytes()) / kHour;
  state.counters["hour_bytes"] = static_cast<double>(hour.bytes());
  state.counters["hour_kept"] = static_cast<double>(hour.snapshots());
}

// An outage past the hour: each minute the oldest snapshot expires (the next one packed
// anew whole) before the new one is kept, as the offline pass does.
void BM_KeepPastTheHour(benchmark::State& state) {
  const int signals = static_cast<int>(state.range(0));
  prepare(signals);
  HistoryStore history(kHour, default_budget());
  int round = 0;
  keep_hour(history, signals, round);
  for (auto _ : state) {
    feed_round(signals, ++round);
    std::vector<std::string> f = snapshot_frames();
    const int64_t now = kT0 + int64_t{60} * round;
    const auto start = std::chrono::steady_clock::now();
    history.expire(now);
    history.keep(now, std::move(f));
    state.SetIterationTime(seconds_since(start));
  }
  state.counters["kept"] = static_cast<double>(history.snapshots());
}

void BM_ReplayHour(benchmark::State& state) {
  const int signals = static_cast<int>(state.range(0));
  prepare(signals);
  int round = 0;
  size_t replayed = 0;
  for (auto _ : state) {
    HistoryStore history(kHour, default_budget());
    keep_hour(history, signals, round);
    const auto start = std::chrono::steady_clock::now();
    replayed = 0;
    while (const std::string* f = history.next_frame()) {
      benchmark::DoNotOptimize(f->data());
      history.frame_sent();
      ++replayed;
    }
    state.SetIterationTime(seconds_since(start));
  }
  state.counters["frames"] = static_cast<double>(replayed);
}

// The registry only grows: every measure at one size before the next size.
void register_size(int64_t signals) {
  benchmark::RegisterBenchmark("BM_BuildUpload", BM_BuildUpload)
      ->Arg(signals)
      ->Unit(benchmark::kMillisecond);
  for (auto* b : {benchmark::RegisterBenchmark("BM_KeepSnapshot", BM_KeepSnapshot),
                  benchmark::RegisterBenchmark("BM_KeepPastTheHour", BM_KeepPastTheHour),
                  benchmark::RegisterBenchmark("BM_ReplayHour", BM_ReplayHour)})
    b->Arg(signals)->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  // The run log goes to a temporary root, not the real /tmp.
  const fsulink::testing::OwnRoot root;
  for (int64_t signals : {100, 1000, 10000}) register_size(signals);
  return fsulink::bench::run_benchmarks(&argc, argv);
}
