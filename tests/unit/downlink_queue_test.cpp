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

// What passes a bound is refused at once, and the room comes back as messages are taken.
TEST(DownlinkQueueTest, RefusesWhatPassesEitherBoundUntilRoomIsMade) {
  struct Case {
    const char* name;
    size_t payload_size;
    size_t fits;
  };
  const Case cases[] = {
      {"count bound", 10, fsulink::mqtt::kDownlinkQueueMessages},
      // 4 topic bytes + 262140 payload bytes: four fill the MiB exactly.
      {"byte bound", (size_t{1} << 18) - 4, 4},
  };
  for (const Case& c : cases) {
    DownlinkQueue q;
    const std::string payload(c.payload_size, 'x');
    for (size_t i = 0; i < c.fits; ++i) ASSERT_TRUE(push(q, "$crq", payload)) << c.name << i;
    EXPECT_FALSE(push(q, "$crq", payload)) << c.name;
    EXPECT_EQ(q.size(), c.fits) << c.name;
    // Taking one message gives back its slot and its bytes, topic included. In the byte case that
    // is 262144, exactly what the next push needs.
    ASSERT_TRUE(q.pop().has_value());
    EXPECT_TRUE(push(q, "$crq", payload)) << c.name;
  }
  // The payload alone takes up the whole byte bound, so the four topic bytes carry it over and
  // even an empty queue refuses it.
  DownlinkQueue q;
  EXPECT_FALSE(push(q, "$crq", std::string(fsulink::mqtt::kDownlinkQueueBytes, 'x')));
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
