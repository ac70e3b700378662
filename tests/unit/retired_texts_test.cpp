// A host that walks SU_ALL_Devlist itself reads text values without the registry lock:
// a text the intake replaced must stay readable for the grace period, and go after it.
// Run under AddressSanitizer, a text freed too early is a heap-use-after-free.
#include "registry/retired_texts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "fsulink.h"
#include "platform/clock.h"
#include "registry/intake.h"
#include "registry/registry_store.h"
#include "support/manual_clock.h"
#include "support/temp_root.h"

using fsulink::registry::RegistryStore;
using fsulink::registry::RetiredTexts;
using fsulink::registry::take_value;
using fsulink::testing::ManualClock;
using std::chrono::milliseconds;

namespace {

class RetiredTextsTest : public fsulink::testing::TempRootTest {
 protected:
  void put(const char* value) {
    take_value(store, "D1", "txt", SIG_TYPE_STRING, 3, value, 1700000000);
  }
  // The plug-in never frees its records; a store of the test's own leaves none behind.
  void TearDown() override {
    while (DevListNode* dev = head) {
      head = dev->next;
      while (SignalListNode* sig = dev->signal_list) {
        dev->signal_list = sig->next;
        if (sig->type == SIG_TYPE_STRING) std::free(sig->value.sv);
        std::free(sig);
      }
      std::free(dev);
    }
  }
  // What a host's own walk of the list reads: the first signal's text pointer.
  const char* walked_text() const { return head->signal_list->value.sv; }

  ManualClock clock;
  DevListNode* head = nullptr;
  RegistryStore store{&head, clock};
};

TEST_F(RetiredTextsTest, ReplacedTextStaysReadableThroughTheGracePeriod) {
  put("first value");
  const char* seen = walked_text();  // a walk holds this while the intake replaces it
  put("second value");
  EXPECT_STREQ(walked_text(), "second value");
  EXPECT_STREQ(seen, "first value");
  clock.advance(milliseconds(9900));
  put("third value");
  EXPECT_STREQ(seen, "first value");
  EXPECT_EQ(store.retired_texts().count(), 2u);
  clock.advance(milliseconds(100));
  put("fourth value");  // "first value" has had its 10 s
  EXPECT_EQ(store.retired_texts().count(), 2u);
  clock.advance(milliseconds(10000));
  put("fifth value");
  EXPECT_EQ(store.retired_texts().count(), 1u);
  EXPECT_STREQ(walked_text(), "fifth value");
}

TEST_F(RetiredTextsTest, UnchangedTextIsNotRetired) {
  put("same");
  const char* seen = walked_text();
  put("same");
  EXPECT_EQ(walked_text(), seen);
  EXPECT_EQ(store.retired_texts().count(), 0u);
}

// The host's own walk, as the header allows it, on one thread while the intake replaces
// the texts on another: every text the walk reaches is still allocated.
TEST_F(RetiredTextsTest, HostWalkWhileTheIntakeReplacesTextsReadsLiveTextsOnly) {
  for (int i = 0; i < 50; ++i) {
    SU_SIGNAL_VALUE_SET("D", ("s" + std::to_string(i)).c_str(), SIG_TYPE_STRING, 3, "start");
  }
  std::atomic<bool> stop{false};
  std::atomic<size_t> seen{0};
  // It walks at least once, however late it is scheduled.
  std::thread walker([&] {
    do {
      for (DevListNode* d = __atomic_load_n(&SU_ALL_Devlist, __ATOMIC_ACQUIRE); d != nullptr;
           d = __atomic_load_n(&d->next, __ATOMIC_ACQUIRE)) {
        for (SignalListNode* sig = __atomic_load_n(&d->signal_list, __ATOMIC_ACQUIRE);
             sig != nullptr; sig = __atomic_load_n(&sig->next, __ATOMIC_ACQUIRE)) {
          const char* text = __atomic_load_n(&sig->value.sv, __ATOMIC_ACQUIRE);
          if (text != nullptr) seen += std::strlen(text);
        }
      }
    } while (!stop.load());
  });
  for (int round = 0; round < 400; ++round) {
    const std::string value = "value " + std::to_string(round);
    for (int i = 0; i < 50; ++i) {
      SU_SIGNAL_VALUE_SET("D", ("s" + std::to_string(i)).c_str(), SIG_TYPE_STRING, 3,
                          value.c_str());
    }
  }
  stop = true;
  walker.join();
  EXPECT_GT(seen.load(), 0u);
}

char* text_of(size_t length) {
  auto* text = static_cast<char*>(std::malloc(length + 1));
  std::memset(text, 'x', length);
  text[length] = '\0';
  return text;
}

// Texts replaced faster than the grace period lets them go: the budget holds, the
// oldest go first, and the newest is always kept.
TEST(RetiredTexts, MemoryHeldStaysWithinTheBudget) {
  ManualClock clock;
  constexpr size_t kBudget = size_t{64} * 1024;
  RetiredTexts retired(clock, milliseconds(10000), kBudget);
  for (int i = 0; i < 20000; ++i) {
    retired.retire(text_of(static_cast<size_t>(i % 200)));
    ASSERT_LE(retired.bytes(), kBudget) << i;
    clock.advance(milliseconds(1));
  }
  EXPECT_GT(retired.count(), 100u);
  retired.retire(text_of(2 * kBudget));
  EXPECT_EQ(retired.count(), 1u);
  clock.advance(milliseconds(10000));
  retired.retire(nullptr);
  EXPECT_EQ(retired.count(), 0u);
  EXPECT_EQ(retired.bytes(), 0u);
}

// The grace is timed on the monotonic clock: setting the wall time does not free early.
TEST(RetiredTexts, GraceRunsOnTheMonotonicClock) {
  struct SteppedWall final : fsulink::platform::Clock {
    fsulink::platform::WallTime now() override { return {wall, 0}; }
    void sleep_for(milliseconds) override {}
    int64_t monotonic_ms() override { return mono; }
    int64_t wall = 0;
    int64_t mono = 5000;
  } clock;
  RetiredTexts retired(clock, milliseconds(10000), 1u << 20);
  retired.retire(text_of(5));
  clock.wall = 1766534400;  // the date is learnt after boot
  retired.retire(text_of(5));
  EXPECT_EQ(retired.count(), 2u);
  clock.mono += 10000;
  retired.retire(nullptr);
  EXPECT_EQ(retired.count(), 0u);
}

}  // namespace
