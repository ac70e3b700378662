// The ctiot change upload and all-events upload over a main device and 10 to 1,000
// sub-devices of 100 signals each (1,000 to 100,000 sub-device signals), beside their
// floor: json-c serialising already built trees of the same messages.
//
//   ChangeFloor  the change upload's message, parsed once into a json-c tree, serialised
//                in the default text form under a fresh top object each time (json-c
//                keeps the text buffer in the top object).
//   Change       DEV_property_upload_ALL_Change as a host calls it, with every
//                sub-device signal new and changed (each iteration re-arms the marks
//                outside the timing): registry walk, tree, text, standard output,
//                run-log entries, a publish function that does nothing.
//   EventsFloor  the all-events upload's messages (one per device), serialised the same.
//   Events       DEV_EVENT_upload_ALL with every signal an active event.
//
// Run with standard output sent to /dev/null: every message and run-log entry is
// printed there too.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_main.h"
#include "fsulink.h"
#include "messages/json_ptr.h"
#include "registry/registry.h"
#include "support/own_root.h"

namespace {

using namespace fsulink::messages;
namespace registry = fsulink::registry;

constexpr int kSignalsPerDevice = 100;
constexpr char kMain[] = "GW-BENCH";
int g_sub_devices = 0;

void add_device(const std::string& dev) {
  for (int j = 0; j < kSignalsPerDevice; ++j) {
    const std::string sig = "0418" + std::to_string(100000 + j);
    // Every signal an event: strings, integers at 1 and floats of at least 1.
    if (j % 10 == 0) {
      SU_SIGNAL_VALUE_SET(dev.c_str(), sig.c_str(), SIG_TYPE_STRING, SIG_KIND_EVENT, "alarm on");
    } else if (j % 10 < 5) {
      SU_SIGNAL_VALUE_SET(dev.c_str(), sig.c_str(), SIG_TYPE_INT, SIG_KIND_EVENT, "1");
    } else {
      SU_SIGNAL_VALUE_SET(dev.c_str(), sig.c_str(), SIG_TYPE_FLOAT, SIG_KIND_EVENT,
                          std::to_string(j * 1.5 + 1).c_str());
    }
  }
}

// The registry only grows, so sizes are benchmarked smallest first.
void grow_registry(int sub_device_signals) {
  if (g_sub_devices == 0 && Read_list_dev_Depth() == 0) add_device(kMain);
  for (; g_sub_devices < sub_device_signals / kSignalsPerDevice; ++g_sub_devices) {
    add_device("SUB-" + std::to_string(g_sub_devices));
  }
}

// Every signal new and changed again, as after a first collection cycle.
void arm_change_marks() {
  registry::Lock lock;
  for (DevListNode* dev = registry::head_locked(); dev != nullptr; dev = dev->next) {
    for (SignalListNode* sig = dev->signal_list; sig != nullptr; sig = sig->next) {
      sig->new_marker = 1;
      registry::set_flags_locked(sig, FG_CHANGED);
    }
  }
}

std::vector<std::string>* g_captured = nullptr;

int publish_nothing(MQTT_OPTIONS*, int*, int, const char*, const char*, int) { return 0; }

int capture(MQTT_OPTIONS*, int*, int, const char*, const char* payload, int length) {
  g_captured->emplace_back(payload, static_cast<size_t>(length));
  return 0;
}

using Uplink = int (*)(const char*, MQTT_OPTIONS*, int*, int, const char*, su_mqtt_publish_fn);

std::vector<std::string> texts_of(Uplink uplink) {
  std::vector<std::string> texts;
  g_captured = &texts;
  MQTT_OPTIONS session{};
  uplink(kMain, &session, &session.mqtt_socket, 1, "bench", capture);
  g_captured = nullptr;
  return texts;
}

void set_counters(benchmark::State& state, int signals, size_t bytes) {
  state.counters["signals"] = signals;
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["ns_per_signal"] = benchmark::Counter(
      static_cast<double>(signals),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Each text parsed into a tree; every iteration serialises all of them, each under a
// fresh top object that shares the prebuilt members.
void floor_of(benchmark::State& state, int signals, const std::vector<std::string>& texts) {
  std::vector<JsonPtr> trees;
  trees.reserve(texts.size());
  for (const std::string& t : texts) trees.emplace_back(json_tokener_parse(t.c_str()));
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const JsonPtr& tree : trees) {
      JsonPtr top = json_new_object();
      json_object_object_foreach(tree.get(), key, value) {
        json_add(top.get(), key, json_share(value));
      }
      bytes += json_text(top.get()).size();
    }
    benchmark::DoNotOptimize(bytes);
  }
  set_counters(state, signals, bytes);
}

void ChangeFloor(benchmark::State& state, int signals) {
  grow_registry(signals);
  arm_change_marks();
  floor_of(state, signals, texts_of(DEV_property_upload_ALL_Change));
}

void Change(benchmark::State& state, int signals) {
  grow_registry(signals);
  MQTT_OPTIONS session{};
  for (auto _ : state) {
    state.PauseTiming();
    arm_change_marks();
    state.ResumeTiming();
    int rc = DEV_property_upload_ALL_Change(kMain, &session, &session.mqtt_socket, 1, "bench",
                                            publish_nothing);
    benchmark::DoNotOptimize(rc);
  }
  arm_change_marks();
  size_t bytes = texts_of(DEV_property_upload_ALL_Change).front().size();
  set_counters(state, signals, bytes);
}

void EventsFloor(benchmark::State& state, int signals) {
  grow_registry(signals);
  floor_of(state, signals, texts_of(DEV_EVENT_upload_ALL));
}

void Events(benchmark::State& state, int signals) {
  grow_registry(signals);
  MQTT_OPTIONS session{};
  for (auto _ : state) {
    int rc =
        DEV_EVENT_upload_ALL(kMain, &session, &session.mqtt_socket, 1, "bench", publish_nothing);
    benchmark::DoNotOptimize(rc);
  }
  size_t bytes = 0;
  for (const std::string& t : texts_of(DEV_EVENT_upload_ALL)) bytes += t.size();
  set_counters(state, signals, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  // The run log goes to a temporary root, not the real /tmp.
  const fsulink::testing::OwnRoot root;

  for (int signals : {1000, 10000, 100000}) {
    const std::string n = std::to_string(signals);
    benchmark::RegisterBenchmark(("ChangeFloor/" + n).c_str(), ChangeFloor, signals)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Change/" + n).c_str(), Change, signals)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("EventsFloor/" + n).c_str(), EventsFloor, signals)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Events/" + n).c_str(), Events, signals)
        ->Unit(benchmark::kMillisecond);
  }
  return fsulink::bench::run_benchmarks(&argc, argv);
}
