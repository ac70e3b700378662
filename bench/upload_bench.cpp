// The data-point upload at 1,000, 10,000 and 100,000 signals (100 per device), beside
// its floor: json-c serialising an already built tree of the same snapshot once.
//
//   Floor   the prebuilt snapshot tree serialised in json-c's default text form. json-c
//           0.16 re-serialises on every call (it only keeps the printbuf); each
//           iteration puts a fresh top object over the shared prebuilt members so the
//           text buffer also grows from empty, as it does in an upload.
//   JsonTree  json-c building and releasing a tree of the same shape from ready texts.
//   Build   registry walk under the lock, snapshot tree, its serialisation, the wrapper
//           written around it into the frame(s), run-log entries collected but not
//           written; in the steady state of a running unit, with the signal objects
//           kept from the upload before.
//   BuildCold  the same for the first upload: every signal object made anew.
//   Upload  the whole upload as the session thread makes it (the signal objects kept from
//           the upload before), through the plug-in's own publish function, with every run-log
//           entry written into the temporary FSULINK_ROOT (the walk's entries, each frame's header
//           and content entries, the publish entries), rotating the 1 MiB log with zip as it fills.
//           Only the broker is left out: Paho's MQTTClient_publish is replaced by one that
//           accepts every message at once (support/publish_stand_in.cpp).
//
// Run with standard output sent to /dev/null: every run-log entry is printed there too.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench_main.h"
#include "bench_registry.h"
#include "fsulink.h"
#include "messages/json_ptr.h"
#include "messages/upload/data_point_upload.h"
#include "messages/upload/signal_pool.h"
#include "messages/upload/snapshot_builder.h"
#include "support/own_root.h"

namespace {

using namespace fsulink::messages;

using fsulink::bench::grow_registry;

void set_counters(benchmark::State& state, int signals) {
  state.counters["signals"] = signals;
  state.counters["ns_per_signal"] = benchmark::Counter(
      static_cast<double>(signals),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Floor(benchmark::State& state, int signals) {
  grow_registry(signals);
  Snapshot snap = build_snapshot();
  JsonPtr fsuid = json_new_string(snap.fsuid);
  JsonPtr time = json_new_string(snap.time);
  JsonPtr devlist = json_new_array();
  for (const DeviceSnapshot& d : snap.devices)
    json_append(devlist.get(), json_share(d.object.get()));
  size_t bytes = 0;
  for (auto _ : state) {
    JsonPtr top = json_new_object();
    json_add_new(top.get(), "fsuid", json_share(fsuid.get()));
    json_add_new(top.get(), "Time", json_share(time.get()));
    json_add_new(top.get(), "devlist", json_share(devlist.get()));
    bytes = json_text(top.get()).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["snapshot_bytes"] = static_cast<double>(bytes);
  set_counters(state, signals);
}

// json-c alone building and releasing a tree of the same shape from texts prepared in
// advance (no registry, no value formatting): the part of Build that any json-c tree
// costs, beside the two serialisations.
void JsonTree(benchmark::State& state, int signals) {
  grow_registry(signals);
  struct Sig {
    std::string id;
    std::optional<std::string> value;
  };
  std::vector<std::pair<std::string, std::vector<Sig>>> texts;
  {
    Snapshot snap = build_snapshot();
    for (const DeviceSnapshot& d : snap.devices) {
      texts.emplace_back(json_object_get_string(d.dev_id), std::vector<Sig>{});
      for (size_t j = 0; j < json_object_array_length(d.idlist); ++j) {
        json_object* sig = json_object_array_get_idx(d.idlist, j);
        Sig s{json_object_get_string(json_object_object_get(sig, "id")), std::nullopt};
        if (json_object* v = json_object_object_get(sig, "Value"))
          s.value = json_object_get_string(v);
        texts.back().second.push_back(std::move(s));
      }
    }
  }
  for (auto _ : state) {
    JsonPtr devlist = json_new_array();
    for (const auto& [dev, sigs] : texts) {
      JsonPtr d = json_new_object();
      json_add_new(d.get(), "dev", json_new_string(dev));
      JsonPtr idlist = json_new_array();
      for (const Sig& s : sigs) {
        JsonPtr o = json_new_object();
        json_add_new(o.get(), "id", json_new_string(s.id));
        if (s.value) json_add_new(o.get(), "Value", json_new_string(*s.value));
        json_append(idlist.get(), std::move(o));
      }
      json_add_new(d.get(), "idlist", std::move(idlist));
      json_append(devlist.get(), std::move(d));
    }
    benchmark::DoNotOptimize(devlist.get());
  }
  set_counters(state, signals);
}

// kept: the pool the session thread carries between uploads, or null for the first one.
void build_frames(benchmark::State& state, int signals, SignalObjectPool* kept) {
  grow_registry(signals);
  size_t frames = 0;
  for (auto _ : state) {
    UploadBuilder builder(kept);
    frames = 0;
    while (std::optional<UploadFrames> part = builder.next()) {
      frames += part->frames.size();
      benchmark::DoNotOptimize(part->frames.data());
    }
  }
  state.counters["frames"] = static_cast<double>(frames);
  set_counters(state, signals);
}

void Build(benchmark::State& state, int signals) {
  SignalObjectPool kept;
  build_frames(state, signals, &kept);
}

// No pool: every signal object is made anew.
void BuildCold(benchmark::State& state, int signals) { build_frames(state, signals, nullptr); }

void Upload(benchmark::State& state, int signals) {
  grow_registry(signals);
  MQTT_OPTIONS session{};
  int client_stand_in = 0;
  session.client = &client_stand_in;
  session.mqtt_socket = MQ_STATE_CONNECTED;
  for (auto _ : state) {
    int rc =
        DEV_ONENET_upload_ALL("", &session, &session.mqtt_socket, 1, "$dp", su_mqtt_publish_topic);
    if (rc != 0) state.SkipWithError("publish refused");
    benchmark::DoNotOptimize(rc);
  }
  set_counters(state, signals);
}

// The floor is only meaningful if a second serialisation of the same tree does the work
// again rather than returning a kept text: change a member and look.
bool serialisation_is_repeated() {
  JsonPtr top = json_new_object();
  JsonPtr member = json_new_string("before");
  json_object* kept = member.get();
  json_add_new(top.get(), "m", std::move(member));
  std::string first(json_text(top.get()));
  json_object_set_string(kept, "after");
  return std::string(json_text(top.get())) != first;
}

}  // namespace

int main(int argc, char** argv) {
  // The unit's /tmp is RAM: the run log goes to a tmpfs where there is one.
  const fsulink::testing::OwnRoot root(fsulink::testing::ram_directory());
  std::strcpy(APP_PAR.FSUID, "FSU-BENCH-0001");

  for (int signals : {1000, 10000, 100000}) {
    const std::string n = std::to_string(signals);
    benchmark::RegisterBenchmark(("Floor/" + n).c_str(), Floor, signals)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("JsonTree/" + n).c_str(), JsonTree, signals)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Build/" + n).c_str(), Build, signals)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BuildCold/" + n).c_str(), BuildCold, signals)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Upload/" + n).c_str(), Upload, signals)
        ->Unit(benchmark::kMillisecond);
  }
  if (!serialisation_is_repeated()) std::cerr << "json-c caches serialised texts: floor invalid\n";
  return fsulink::bench::run_benchmarks(&argc, argv, fsulink::bench::Results::on_stderr);
}
