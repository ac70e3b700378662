// Host threads feed values while the plug-in's readers walk the lists, read text values
// and set and clear flags. Run under ThreadSanitizer as well.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fsulink.h"
#include "registry/registry.h"
#include "support/temp_root.h"

using fsulink::testing::TempRootTest;
namespace registry = fsulink::registry;

namespace {

constexpr int kWriters = 4;
constexpr int kOwnDevices = 6;     // per writer
constexpr int kSharedDevices = 6;  // written by every writer
constexpr int kSignals = 12;       // per device
constexpr int kRounds = 12;

std::string own_device(int writer, int d) {
  return "W" + std::to_string(writer) + "D" + std::to_string(d);
}
std::string shared_device(int d) { return "shared" + std::to_string(d); }
std::string signal_id(int s) { return "s" + std::to_string(s); }

// Signal s has type s % 3: float, text, integer. Integer kind 3 and values from 2 up
// keep the run log quiet.
void feed(const std::string& dev, int s, int round) {
  const std::string sig = signal_id(s);
  switch (s % 3) {
    case 0:
      SU_SIGNAL_VALUE_SET(dev.c_str(), sig.c_str(), SIG_TYPE_FLOAT, 3,
                          (std::to_string(round) + ".5").c_str());
      break;
    case 1:
      SU_SIGNAL_VALUE_SET(dev.c_str(), sig.c_str(), SIG_TYPE_STRING, 3,
                          ("text of round " + std::to_string(round)).c_str());
      break;
    default:
      SU_SIGNAL_VALUE_SET(dev.c_str(), sig.c_str(), SIG_TYPE_INT, 3,
                          std::to_string(round + 2).c_str());
  }
}

void writer(int w) {
  for (int round = 0; round < kRounds; ++round) {
    for (int d = 0; d < kOwnDevices; ++d) {
      for (int s = 0; s < kSignals; ++s) feed(own_device(w, d), s, round);
    }
    for (int d = 0; d < kSharedDevices; ++d) {
      for (int s = 0; s < kSignals; ++s) feed(shared_device(d), (s + w) % kSignals, round);
    }
  }
}

struct Counters {
  std::atomic<int> inconsistent{0};
  std::atomic<int> lost_bits{0};
  std::atomic<int> walks{0};
};

// A walk under the lock sees whole records and counts that agree with the lists.
void locked_walk(Counters& c) {
  registry::Lock lock;
  int devices = 0;
  for (DevListNode* d = registry::head_locked(); d != nullptr; d = d->next, ++devices) {
    int signals = 0;
    for (SignalListNode* s = d->signal_list; s != nullptr; s = s->next, ++signals) {
      if (s->sID[0] != 's') ++c.inconsistent;
      if (s->type == SIG_TYPE_STRING && std::strncmp(registry::text_value_locked(s), "text", 4))
        ++c.inconsistent;
    }
    if (signals != d->signal_count) ++c.inconsistent;
    if (registry::device_at_locked(devices) != d) ++c.inconsistent;
  }
  if (devices != registry::device_count_locked()) ++c.inconsistent;
  ++c.walks;
}

// A host walking the lists without the lock, as it may: links are loaded with acquire,
// so a record it reaches is whole.
void lock_free_walk(Counters& c) {
  for (DevListNode* d = __atomic_load_n(&SU_ALL_Devlist, __ATOMIC_ACQUIRE); d != nullptr;
       d = __atomic_load_n(&d->next, __ATOMIC_ACQUIRE)) {
    if (d->Devid[0] != 'W' && d->Devid[0] != 's') ++c.inconsistent;
    for (SignalListNode* s = __atomic_load_n(&d->signal_list, __ATOMIC_ACQUIRE); s != nullptr;
         s = __atomic_load_n(&s->next, __ATOMIC_ACQUIRE)) {
      if (s->sID[0] != 's' || s->new_marker != 1) ++c.inconsistent;
    }
  }
}

// The read-reply side: marks a signal, finds the mark, consumes it.
void mark_and_consume(Counters& c, const std::string& dev, const std::string& sig) {
  if (GET_property_flag_to_dev_list(1, dev.c_str(), sig.c_str()) != 0) return;
  registry::Lock lock;
  SignalListNode* s = registry::find_signal_locked(registry::find_device_locked(dev), sig);
  if (s == nullptr || (registry::flags_locked(s) & FG_READ_SYNC) == 0) {
    ++c.lost_bits;
    return;
  }
  registry::clear_flags_locked(s, FG_READ_SYNC);
}

// The change-upload side: consumes the intake's bits.
void consume_changes() {
  registry::Lock lock;
  for (DevListNode* d = registry::head_locked(); d != nullptr; d = d->next) {
    for (SignalListNode* s = d->signal_list; s != nullptr; s = s->next) {
      registry::clear_flags_locked(s, FG_CHANGED | FG_EVENT);
    }
  }
}

// Named as the suite runner expects: tests named "concurrency_test" also run under TSan.
class registry_concurrency_test : public TempRootTest {};

TEST_F(registry_concurrency_test, FeedersWalkersAndFlagsTogether) {
  Counters counters;
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) threads.emplace_back(writer, w);
  // On a loaded machine the writers may be done before the walker is first scheduled: it
  // walks at least once whatever the timing.
  std::thread walker([&] {
    do {
      locked_walk(counters);
      lock_free_walk(counters);
      std::this_thread::yield();
    } while (!done);
  });
  std::thread reply([&] {
    for (int i = 0; !done; ++i) {
      mark_and_consume(counters, shared_device(i % kSharedDevices), signal_id(i % kSignals));
    }
  });
  std::thread uploader([&] {
    while (!done) {
      consume_changes();
      std::this_thread::yield();
    }
  });
  // FG_SET is set once per shared signal and cleared by no one: it must survive every
  // concurrent read-modify-write of the same flag words.
  // The writers create the shared signals while the marker runs; its last pass starts
  // after they are all there, so every one of them has been marked at least once.
  std::atomic<bool> writers_done{false};
  std::thread marker([&] {
    for (int pass = 0;; ++pass) {
      const bool all_created = writers_done.load();
      for (int d = 0; d < kSharedDevices; ++d) {
        for (int s = 0; s < kSignals; ++s) {
          SET_param_flag_to_dev_list_AO(shared_device(d).c_str(), signal_id(s).c_str());
        }
      }
      if (pass >= 40 && all_created) break;
      std::this_thread::yield();
    }
  });
  for (std::thread& t : threads) t.join();
  writers_done = true;
  marker.join();
  done = true;
  walker.join();
  reply.join();
  uploader.join();

  EXPECT_EQ(counters.inconsistent.load(), 0);
  EXPECT_EQ(counters.lost_bits.load(), 0);
  EXPECT_GT(counters.walks.load(), 0);

  const int devices = kWriters * kOwnDevices + kSharedDevices;
  ASSERT_EQ(Read_list_dev_Depth(), devices);
  for (int i = 0; i < devices; ++i) {
    EXPECT_EQ(Read_list_dev_SignalDepth(i), kSignals) << Read_list_dev_string(i)->Devid;
    EXPECT_EQ(Search_Dev_Signal_Index_list(i, kSignals), nullptr);
  }
  for (int d = 0; d < kSharedDevices; ++d) {
    const std::string dev = shared_device(d);
    const DevListNode* node = Search_Dev_list(dev.c_str());
    ASSERT_NE(node, nullptr);
    for (int s = 0; s < kSignals; ++s) {
      SignalListNode* sig = Search_Dev_Signal_list(node->signal_list, signal_id(s).c_str());
      ASSERT_NE(sig, nullptr) << dev << "/" << s;
      EXPECT_NE(sig->BITFG & FG_SET, 0u) << dev << "/" << s;
    }
  }
  for (int w = 0; w < kWriters; ++w) {
    const DevListNode* node = Search_Dev_list(own_device(w, 0).c_str());
    ASSERT_NE(node, nullptr);
    SignalListNode* text = Search_Dev_Signal_list(node->signal_list, signal_id(1).c_str());
    registry::Lock lock;
    EXPECT_STREQ(registry::text_value_locked(text),
                 ("text of round " + std::to_string(kRounds - 1)).c_str());
  }
}

}  // namespace
