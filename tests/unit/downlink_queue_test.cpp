// The bounded downlink queue between the library's thread and the session thread.
#include "mqtt/downlink_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using fsulink::mqtt::DownlinkQueue;

namespace {

// Passes explicit sizes, so zero bytes inside the topic or payload reach the queue instead of
// ending the text.
bool push(DownlinkQueue& q, const std::string& topic, const std::string& payload) {
  return q.push(topic.data(), topic.size(), payload.data(), payload.size());
}

TEST(DownlinkQueueTest, KeepsArrivalOrderAndTheBytesAsGiven) {
  DownlinkQueue q;
  // The length 3 matters: built from the literal alone, the string would stop at the zero byte and
  // hold only "a".
  const std::string with_zero("a\0b", 3);
  ASSERT_TRUE(push(q, "$creq/1", with_zero));
  ASSERT_TRUE(push(q, std::string("$creq/\0x", 8), "second"));
  auto first = q.pop();
  auto second = q.pop();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->topic, "$creq/1");
  EXPECT_EQ(first->payload, with_zero);
  EXPECT_EQ(second->topic, std::string("$creq/\0x", 8));
  EXPECT_FALSE(q.pop().has_value());
}

// Each bound holds what fits it exactly and refuses the next message at once; the room
// comes back as messages are taken. Refusal records have a bound of their own, so whole
// messages and refusals fill up independently, and both keep one arrival order.
TEST(DownlinkQueueTest, EachBoundTakesWhatFitsAndRefusesWhatPassesIt) {
  using fsulink::mqtt::downlink_cost;
  using fsulink::mqtt::DownlinkBounds;
  struct Case {
    const char* name;
    bool refusal;
    size_t payload_size;
    size_t fits;
  };
  // 4 topic bytes and the entry's cost: four of these fill each bound exactly.
  const size_t quarter = (size_t{1} << 18) - 4 - fsulink::mqtt::kDownlinkEntryCost;
  const Case cases[] = {
      {"whole, small", false, 10, (size_t{1} << 20) / downlink_cost(4, 10)},
      {"whole, exact", false, quarter, 4},
      {"refusal, exact", true, quarter, 4},
  };
  for (const Case& c : cases) {
    DownlinkQueue q(DownlinkBounds{size_t{1} << 20, size_t{1} << 20});
    const std::string payload(c.payload_size, 'x');
    auto add = [&] {
      return c.refusal ? q.push_refusal("$crq", payload) : push(q, "$crq", payload);
    };
    for (size_t i = 0; i < c.fits; ++i) ASSERT_TRUE(add()) << c.name << i;
    EXPECT_FALSE(add()) << c.name;
    EXPECT_EQ(q.size(), c.fits) << c.name;
    // The other bound still has all its room.
    EXPECT_TRUE(c.refusal ? push(q, "$crq", "{}") : q.push_refusal("$crq", "{}")) << c.name;
    ASSERT_TRUE(q.pop().has_value());
    EXPECT_TRUE(add()) << c.name;
  }
}

TEST(DownlinkQueueTest, AMessageLargerThanTheBoundIsRefusedOnAnEmptyQueue) {
  DownlinkQueue q;
  const size_t over = fsulink::mqtt::kDownlinkQueueBytes - fsulink::mqtt::kDownlinkEntryCost - 3;
  EXPECT_FALSE(push(q, "$crq", std::string(over, 'x')));
  EXPECT_TRUE(push(q, "$crq", std::string(over - 1, 'x')));
}

TEST(DownlinkQueueTest, RefusalsKeepTheirPlaceInArrivalOrder) {
  DownlinkQueue q;
  ASSERT_TRUE(push(q, "$creq/1", "whole"));
  ASSERT_TRUE(q.push_refusal("$creq/2", "record"));
  ASSERT_TRUE(push(q, "$creq/3", "whole"));
  for (const char* expected : {"$creq/1", "$creq/2", "$creq/3"}) {
    auto m = q.pop();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->topic, expected);
    EXPECT_EQ(m->refused, m->topic == "$creq/2");
  }
}

TEST(DownlinkQueueTest, AWaitingConsumerWakesAsSoonAsAMessageIsQueued) {
  DownlinkQueue q;
  const auto start = std::chrono::steady_clock::now();
  std::thread producer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    push(q, "$creq/1", "{}");
  });
  EXPECT_TRUE(q.wait_until(start + std::chrono::seconds(10)));
  // The message comes after about 20 ms and the deadline is 10 s away, so finishing under 5 s
  // shows that the push ended the wait, not the deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  producer.join();
  // The wait leaves the message queued. It has to be taken here, or the last wait would return
  // true at once.
  q.pop();
  EXPECT_FALSE(q.wait_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(10)));
}

}  // namespace
