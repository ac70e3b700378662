// Intake and lookup cost at 10, 1,000 and 100,000 signals, and the heap bytes the
// registry spends per signal beside the record itself. Each case runs on a store of its
// own (the plug-in's store only grows), laid out either as devices of up to 100 signals
// or as one device holding them all. The host feeds signals round-robin, so the loops
// visit them in the order they were first reported.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_main.h"
#include "fsulink.h"
#include "registry/intake.h"
#include "registry/registry_store.h"
#include "support/own_root.h"

namespace {

using fsulink::registry::RegistryStore;
using fsulink::registry::take_value;

constexpr int32_t kNow = 1700000000;
constexpr int kNewSignalBatch = 100;

struct Filled {
  DevListNode* head = nullptr;
  std::unique_ptr<RegistryStore> store;
  std::vector<std::pair<std::string, std::string>> ids;  // device, signal in report order
};

std::string device_id(long d) { return "DEV-" + std::to_string(d); }
std::string signal_id(long s) { return "SIG" + std::to_string(s); }

std::unique_ptr<Filled> fill(long signals, long per_device) {
  auto f = std::make_unique<Filled>();
  f->store = std::make_unique<RegistryStore>(&f->head);
  f->ids.reserve(static_cast<size_t>(signals));
  for (long i = 0; i < signals; ++i) {
    f->ids.emplace_back(device_id(i / per_device), signal_id(i % per_device));
  }
  for (const auto& [dev, sig] : f->ids) {
    take_value(*f->store, dev.c_str(), sig.c_str(), SIG_TYPE_FLOAT, SIG_KIND_DEC3, "1.5", kNow);
  }
  return f;
}

// Records are never freed by the registry; a bench store gives its own back.
void release(Filled& f) {
  for (DevListNode* d = f.head; d != nullptr;) {
    for (SignalListNode* s = d->signal_list; s != nullptr;) {
      SignalListNode* next = s->next;
      std::free(s);
      s = next;
    }
    DevListNode* next = d->next;
    std::free(d);
    d = next;
  }
  f.head = nullptr;
}

Filled& shared_store(long signals, long per_device) {
  static auto* stores = new std::map<std::pair<long, long>, std::unique_ptr<Filled>>;
  auto& slot = (*stores)[{signals, per_device}];
  if (!slot) slot = fill(signals, per_device);
  return *slot;
}

void BM_IntakeExistingSignal(benchmark::State& state) {
  Filled& f = shared_store(state.range(0), state.range(1));
  const char* values[] = {"2.5", "1.5"};
  size_t i = 0;
  size_t pass = 0;
  for (auto _ : state) {
    const auto& [dev, sig] = f.ids[i];
    take_value(*f.store, dev.c_str(), sig.c_str(), SIG_TYPE_FLOAT, SIG_KIND_DEC3, values[pass & 1],
               kNow);
    if (++i == f.ids.size()) {
      i = 0;
      ++pass;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_IntakeNewSignal(benchmark::State& state) {
  const long signals = state.range(0);
  const long per_device = state.range(1);
  std::vector<std::string> new_ids;
  for (int k = 0; k < kNewSignalBatch; ++k) new_ids.push_back("NEW" + std::to_string(k));
  std::unique_ptr<Filled> f;
  int k = kNewSignalBatch;
  std::string last_device;
  for (auto _ : state) {
    if (k == kNewSignalBatch) {
      // A fresh store per batch keeps the size near the one measured.
      state.PauseTiming();
      if (f) release(*f);
      f.reset();
      // The allocator merges the freed store's chunks now rather than inside the timed
      // loop; the plug-in itself never frees records, so it never pays for that.
      malloc_trim(0);
      f = fill(signals, per_device);
      last_device = f->ids.back().first;
      k = 0;
      state.ResumeTiming();
    }
    take_value(*f->store, last_device.c_str(), new_ids[static_cast<size_t>(k++)].c_str(),
               SIG_TYPE_FLOAT, SIG_KIND_DEC3, "1.5", kNow);
  }
  if (f) release(*f);
  state.SetItemsProcessed(state.iterations());
}

void BM_LookupById(benchmark::State& state) {
  Filled& f = shared_store(state.range(0), state.range(1));
  size_t i = 0;
  for (auto _ : state) {
    const auto& [dev, sig] = f.ids[i];
    std::lock_guard<std::mutex> lock(f.store->mutex());
    SignalListNode* found =
        f.store->find_signal(f.store->find_device(fsulink::registry::device_key(dev.c_str())),
                             fsulink::registry::signal_key(sig.c_str()));
    benchmark::DoNotOptimize(found);
    if (++i == f.ids.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

// Heap bytes per signal beyond sizeof(SignalListNode): records of devices, index
// entries, position vectors and allocator overhead, measured around one fill.
void BM_MemoryPerSignal(benchmark::State& state) {
  const long signals = state.range(0);
  const long per_device = state.range(1);
  double beyond = 0;
  for (auto _ : state) {
    const size_t before = mallinfo2().uordblks;
    std::unique_ptr<Filled> f = fill(signals, per_device);
    // The ID table belongs to the bench; its short IDs live inside the strings.
    const size_t ids_bytes = f->ids.capacity() * sizeof(f->ids[0]);
    const size_t after = mallinfo2().uordblks;
    const double per_signal =
        static_cast<double>(after - before - ids_bytes) / static_cast<double>(signals);
    beyond = per_signal - static_cast<double>(sizeof(SignalListNode));
    release(*f);
  }
  state.counters["bytes_per_signal_beyond_record"] = beyond;
  state.counters["record_bytes"] = static_cast<double>(sizeof(SignalListNode));
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (long n : {10L, 1000L, 100000L}) b->Args({n, std::min(n, 100L)});
  for (long n : {1000L, 100000L}) b->Args({n, n});
  b->ArgNames({"signals", "per_device"});
}

BENCHMARK(BM_IntakeExistingSignal)->Apply(Sizes);
BENCHMARK(BM_IntakeNewSignal)->Apply(Sizes)->Iterations(20000);
BENCHMARK(BM_LookupById)->Apply(Sizes);
BENCHMARK(BM_MemoryPerSignal)
    ->Args({100000, 100})
    ->Args({100000, 100000})
    ->ArgNames({"signals", "per_device"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The run log goes to a temporary root, never into the real /tmp.
int main(int argc, char** argv) {
  const fsulink::testing::OwnRoot root;
  return fsulink::bench::run_benchmarks(&argc, argv);
}
