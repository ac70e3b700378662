// A day of run log at 1 upload a minute, at 100, 1,000 and 10,000 signals (100 per device,
// the upload bench's mix of kinds, a tenth of the values changed between uploads): what an
// upload writes to the run log, what the archive of a full log takes in /tmp, and so how
// many archives (`mqtt_log_archives`) a day of run log takes and what they cost.
//
// Each iteration is one whole upload as the session thread makes it, with every run-log
// entry written into the temporary FSULINK_ROOT; Paho's MQTTClient_publish is replaced by
// one that accepts every message at once (support/publish_stand_in.cpp). After the timed uploads,
// uploads go on until the log has rotated with the real zip, and its archive is measured.
//
// Counters: log_bytes (written per upload), archive_bytes (the zip of one full log),
// archives_a_day (rotations in 1,440 uploads), tmp_a_day (those archives' bytes),
// archives_per_mib (archives that 1 MiB of /tmp holds).
//
// Run with standard output sent to /dev/null: every run-log entry is printed there too.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "bench_main.h"
#include "bench_registry.h"
#include "fsulink.h"
#include "logging/run_log.h"
#include "support/own_root.h"

namespace {

using fsulink::bench::feed_round;
using fsulink::bench::grow_registry;

constexpr double kUploadsADay = 24 * 60;
constexpr double kMiB = 1048576;

long long size_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

int upload(MQTT_OPTIONS& session) {
  return DEV_ONENET_upload_ALL("", &session, &session.mqtt_socket, 1, "$dp", su_mqtt_publish_topic);
}

// Entries until the rotation under way has put its archive in place.
void settle_rotation() {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (fsulink::logging::run_log_rotation_pending() &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    SULOG_WRITE("bench", 1, "%s", "");
  }
}

void DayOfRunLog(benchmark::State& state, int signals) {
  grow_registry(signals);
  feed_round(signals, 0);
  MQTT_OPTIONS session{};
  int client_stand_in = 0;
  session.client = &client_stand_in;
  session.mqtt_socket = MQ_STATE_CONNECTED;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    feed_round(signals, ++round);
    state.ResumeTiming();
    if (upload(session) != 0) state.SkipWithError("publish refused");
  }
  settle_rotation();
  const std::string log = fsulink::logging::run_log_path();
  const std::string archive = fsulink::logging::run_log_archive_path();
  std::filesystem::remove(archive);
  // One upload's bytes, measured on one that did not rotate the log.
  long long written = -1;
  while (written < 0) {
    feed_round(signals, ++round);
    const long long before = size_of(log);
    upload(session);
    const long long after = size_of(log);
    if (after > before && before > 0) written = after - before;
  }
  while (size_of(archive) < 0) {
    feed_round(signals, ++round);
    upload(session);
    settle_rotation();
  }
  const double archive_bytes = static_cast<double>(size_of(archive));
  const double archives = std::ceil(kUploadsADay * static_cast<double>(written) /
                                    static_cast<double>(fsulink::logging::kRunLogSizeLimit));
  state.counters["log_bytes"] = static_cast<double>(written);
  state.counters["archive_bytes"] = archive_bytes;
  state.counters["archives_a_day"] = archives;
  state.counters["tmp_a_day"] = archives * archive_bytes;
  state.counters["archives_per_mib"] = std::floor(kMiB / archive_bytes);
}

}  // namespace

int main(int argc, char** argv) {
  // The unit's /tmp is RAM: the run log goes to a tmpfs where there is one.
  const fsulink::testing::OwnRoot root(fsulink::testing::ram_directory());
  std::strcpy(APP_PAR.FSUID, "FSU-BENCH-0001");
  // The registry only grows: smallest first.
  for (int signals : {100, 1000, 10000}) {
    benchmark::RegisterBenchmark(("DayOfRunLog/" + std::to_string(signals)).c_str(), DayOfRunLog,
                                 signals)
        ->Unit(benchmark::kMillisecond);
  }
  return fsulink::bench::run_benchmarks(&argc, argv, fsulink::bench::Results::on_stderr);
}
