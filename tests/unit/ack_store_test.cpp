// The store of answers that the broker does not have yet.
#include "mqtt/ack_store.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "support/temp_root.h"

using fsulink::mqtt::AckStore;
using fsulink::mqtt::KeptReply;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Hands every unsent reply to a stand-in library that numbers them from first_token.
std::vector<std::string> send_all(AckStore& store, int first_token) {
  std::vector<std::string> sent;
  while (const KeptReply* r = store.next_unsent()) {
    sent.push_back(r->topic);
    store.sent(first_token++);
  }
  return sent;
}

class AckStoreTest : public fsulink::testing::TempRootTest {};

TEST_F(AckStoreTest, AReplyLeavesOnlyWhenItsDeliveryIsComplete) {
  AckStore store;
  store.keep("$crsp/1", "a", 1);
  store.keep("$crsp/2", "b", 1);
  EXPECT_THAT(send_all(store, 7), ElementsAre("$crsp/1", "$crsp/2"));
  EXPECT_EQ(store.size(), 2u);
  store.delivered(99);  // another message's token
  store.delivered(8);
  EXPECT_EQ(store.size(), 1u);
  // Dropped with the link before its PUBACK: sent again, first of all.
  store.keep("$crsp/3", "c", 1);
  store.link_lost();
  EXPECT_THAT(send_all(store, 1), ElementsAre("$crsp/1", "$crsp/3"));
  store.delivered(1);
  store.delivered(2);
  EXPECT_EQ(store.size(), 0u);
  EXPECT_EQ(store.bytes(), 0u);
}

TEST_F(AckStoreTest, AReplyThatGetsNoAcknowledgmentLeavesOnceTaken) {
  AckStore store;
  store.keep("$crsp/q0", "a", 0);
  ASSERT_NE(store.next_unsent(), nullptr);
  store.sent(0);
  EXPECT_EQ(store.size(), 0u);
}

// Each bound holds what fits it and drops the oldest past it, with an entry and a count.
TEST_F(AckStoreTest, PastEitherBoundTheOldestIsDroppedWithARunLogEntry) {
  struct Case {
    const char* name;
    size_t max_messages;
    size_t max_bytes;
    size_t payload;
    size_t kept;
  };
  const Case cases[] = {
      {"count", 3, 1 << 20, 10, 3},
      {"bytes", 1000, 3 * (8 + 100), 100, 3},  // "$crsp/rN" is 8 bytes
      {"one larger than the bytes", 1000, 50, 100, 1},
  };
  for (const Case& c : cases) {
    AckStore store(c.max_messages, c.max_bytes);
    for (int i = 0; i < 5; ++i) {
      store.keep("$crsp/r" + std::to_string(i), std::string(c.payload, 'x'), 1);
    }
    EXPECT_EQ(store.size(), c.kept) << c.name;
    EXPECT_EQ(store.next_unsent()->topic, "$crsp/r" + std::to_string(5 - c.kept)) << c.name;
  }
  EXPECT_THAT(
      temp_root.read("/tmp/mqtt_run.log"),
      HasSubstr("reply store full (4 replies, 72 bytes), oldest reply on $crsp/r0 dropped"));
}

}  // namespace
