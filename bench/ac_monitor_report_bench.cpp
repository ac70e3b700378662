// The AC-monitor report at about 1,000, 10,000 and 100,000 points (36 per device, meters and
// sensors in turn, every point catalogued).
//
//   Build   the registry walk under its lock into the report's tree, and its text.
//   Report  the whole exported call with a publish function that does nothing: Build plus
//           the run-log entries (one per device) and the printed text.
//
// Run with standard output sent to /dev/null: the report and every run-log entry are
// printed there too.
#include <benchmark/benchmark.h>

#include <string>

#include "ac_monitor/data_report.h"
#include "ac_monitor/point_catalogue.h"
#include "bench_main.h"
#include "fsulink.h"
#include "messages/json_ptr.h"
#include "records/exported_records.h"
#include "support/own_root.h"

namespace {

constexpr int kPointsPerDevice = 36;
int g_devices = 0;

// The registry only grows, so sizes are benchmarked smallest first.
void grow_registry(int points) {
  const auto& catalogue = fsulink::ac_monitor::point_catalogue();
  for (; g_devices < points / kPointsPerDevice; ++g_devices) {
    const std::string dev = (g_devices % 2 == 0 ? "16" : "999") + std::to_string(g_devices);
    for (int j = 0; j < kPointsPerDevice; ++j) {
      const std::string id(catalogue[static_cast<size_t>(j)].id);
      int type = j % 9 == 0 ? SIG_TYPE_INT : SIG_TYPE_FLOAT;
      SU_SIGNAL_VALUE_SET(dev.c_str(), id.c_str(), type, SIG_KIND_DEC3,
                          std::to_string(220 + j * 0.25).c_str());
    }
  }
}

int publish_nothing(MQTT_OPTIONS*, int*, int, const char*, const char*, int) { return 0; }

void BM_Build(benchmark::State& state) {
  grow_registry(static_cast<int>(state.range(0)));
  const AC_MONITOR_PAR_T params = fsulink::records::ac_monitor_params();
  for (auto _ : state) {
    fsulink::ac_monitor::BuiltReport report = fsulink::ac_monitor::build_report(params);
    benchmark::DoNotOptimize(fsulink::messages::json_text(report.root.get()).size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Report(benchmark::State& state) {
  grow_registry(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        AC_MONITOR_DATA_REPORT(nullptr, nullptr, 1, "ac/report", publish_nothing));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

int main(int argc, char** argv) {
  // The run log goes to a temporary root, not the real /tmp.
  const fsulink::testing::OwnRoot root;
  // Both at one size before the next: the registry only grows.
  for (int points : {1008, 10008, 100008}) {
    benchmark::RegisterBenchmark("Build", BM_Build)->Arg(points)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Report", BM_Report)->Arg(points)->Unit(benchmark::kMillisecond);
  }
  return fsulink::bench::run_benchmarks(&argc, argv);
}
