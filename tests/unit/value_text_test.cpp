// Value texts, the local time text, in-place unquoting and the message-ID store.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <ctime>
#include <string>

#include "fsulink.h"
#include "messages/message_id_store.h"
#include "support/wall_clock.h"

namespace {

// The tests hand values to the text helpers and the message-ID store and compare what comes back,
// mostly from tables of input and expected text. For huge floats the reference is printf_text,
// which formats the same value with the C library into a buffer wider than the longest float text.
// The local time is checked by bracketing it between two clock readings, and unquoting by editing
// a mutable copy in place. The message-ID tests work on one store that outlives a single call, so
// the order of their writes and clears matters.
std::string printf_text(const char* format, double value) {
  char buf[128];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

}  // namespace

TEST(ValueTextTest, IntegersInDecimalWithoutPadding) {
  const struct {
    int32_t value;
    const char* text;
  } cases[] = {
      {-5, "-5"}, {0, "0"}, {7, "7"}, {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"}};
  for (const auto& c : cases) EXPECT_STREQ(Return_IntString(c.value), c.text) << c.value;
}

TEST(ValueTextTest, FloatsWithSixAndThreeDecimals) {
  const struct {
    float value;
    const char* six;
    const char* three;
  } cases[] = {{0.0f, "0.000000", "0.000"},
               {21.5f, "21.500000", "21.500"},
               {23.5f, "23.500000", "23.500"},
               {0.1f, "0.100000", "0.100"},
               {-1.25f, "-1.250000", "-1.250"}};
  for (const auto& c : cases) {
    EXPECT_STREQ(Return_FloatString(c.value), c.six) << c.value;
    EXPECT_STREQ(Return_FloatString_three(c.value), c.three) << c.value;
  }
}

TEST(ValueTextTest, HugeFloatsAreNeverCut) {
  // The widest texts a float can give: 39 integer digits, sign and decimals.
  for (float value : {FLT_MAX, -FLT_MAX, 1e12f, -1e11f, 1e15f, -1e14f}) {
    EXPECT_EQ(Return_FloatString(value), printf_text("%f", value)) << value;
    EXPECT_EQ(Return_FloatString_three(value), printf_text("%.3f", value)) << value;
  }
  // One sign, 39 integer digits, the point and six decimals make 47 characters; with three
  // decimals it is 44. A buffer needs one byte more for the terminator.
  EXPECT_EQ(std::string(Return_FloatString(-FLT_MAX)).size(), 47u);
  EXPECT_EQ(std::string(Return_FloatString_three(-FLT_MAX)).size(), 44u);
}

TEST(ValueTextTest, EachHelperOverwritesOnlyItsOwnBuffer) {
  char* first = Return_IntString(1);
  char* six = Return_FloatString(2.0f);
  char* three = Return_FloatString_three(3.0f);
  // EXPECT_EQ on two char pointers compares addresses, so this shows that the second call reuses
  // the first one's buffer. The text behind "first" therefore turns from "1" into "4".
  EXPECT_EQ(Return_IntString(4), first);
  EXPECT_STREQ(first, "4");
  EXPECT_STREQ(six, "2.000000");
  EXPECT_STREQ(three, "3.000");
}

TEST(TimeTextTest, LocalTimeWithLeadingZeros) {
  time_t before = fsulink::testing::wall_now();
  std::string text = return_time_string_so();
  time_t after = fsulink::testing::wall_now();
  // Ten characters of date, a space and eight of time. It is an ASSERT because the indexing below
  // relies on the length.
  ASSERT_EQ(text.size(), 19u) << text;
  for (size_t i : {4u, 7u}) EXPECT_EQ(text[i], '-');
  EXPECT_EQ(text[10], ' ');
  for (size_t i : {13u, 16u}) EXPECT_EQ(text[i], ':');
  tm parsed{};
  ASSERT_NE(strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &parsed), nullptr) << text;
  // strptime leaves the daylight-saving flag at zero, which mktime would read as standard time and
  // so be an hour off in summer. With -1 mktime works it out from the zone.
  parsed.tm_isdst = -1;
  time_t stamp = mktime(&parsed);
  EXPECT_GE(stamp, before - 1);
  EXPECT_LE(stamp, after + 1);
  // Re-rendered with the same format, the text comes out unchanged (zero padding).
  char again[64];
  std::snprintf(again, sizeof again, "%04d-%02d-%02d %02d:%02d:%02d", parsed.tm_year + 1900,
                parsed.tm_mon + 1, parsed.tm_mday, parsed.tm_hour, parsed.tm_min, parsed.tm_sec);
  EXPECT_EQ(text, again);
}

// The key is given with its own quotes, so the search for the pair starts behind them. In the
// first case the text shrinks by two characters; a missing key leaves it alone, and a single
// remaining quote is removed by itself.
TEST(UnquoteTest, RemovesTheTwoQuotesAfterTheFirstOccurrenceOfTheKey) {
  const struct {
    const char* text;
    const char* key;
    const char* result;
  } cases[] = {
      {R"({"timestamp":"1690000000000","a":"b"})", R"("timestamp")",
       R"({"timestamp":1690000000000,"a":"b"})"},
      {R"({ "timestamp": "1690", "x": 1 })", R"("timestamp")", R"({ "timestamp": 1690, "x": 1 })"},
      {R"({ "a": "1", "b": "2" })", R"("timestamp")", R"({ "a": "1", "b": "2" })"},
      {R"({ "time": "5", "time": "6" })", R"("time")", R"({ "time": 5, "time": "6" })"},
      // The text between key and quotes is not examined.
      {R"({ "timestamp": 5, "a": 1 })", R"("timestamp")", R"({ "timestamp": 5, a: 1 })"},
      {R"({ "timestamp": 5, "a)", R"("timestamp")", R"({ "timestamp": 5, a)"},
      {R"({ "timestamp": 5 })", R"("timestamp")", R"({ "timestamp": 5 })"},
      // The empty key occurs at the very start.
      {R"("a" "b" "c")", "", R"(a "b" "c")"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    String_to_intstring(text.data(), static_cast<int>(text.size()), c.key);
    // The edit moves the terminator but not the string's recorded size, so the comparison goes
    // through c_str() to stop at the new end.
    EXPECT_EQ(std::string(text.c_str()), c.result) << c.text;
  }
}

TEST(UnquoteTest, NullArgumentsChangeNothing) {
  std::string text = R"({"timestamp":"1"})";
  String_to_intstring(text.data(), 0, nullptr);
  String_to_intstring(nullptr, 0, R"("timestamp")");
  EXPECT_EQ(text, R"({"timestamp":"1"})");
}

using namespace fsulink::messages;

// The results are 0 for stored, -1 for a null ID and -2 when one is already held. The null check
// comes first: with "first" held, a null still gives -1. The store has to be empty at the start.
TEST(MessageIdStoreTest, KeepsTheFirstIdUntilCleared) {
  EXPECT_EQ(Return_MessageId(), "");
  EXPECT_EQ(Write_MQ_request_MSGID(nullptr), -1);
  EXPECT_EQ(Return_MessageId(), "");
  EXPECT_EQ(Write_MQ_request_MSGID("first"), 0);
  EXPECT_EQ(Write_MQ_request_MSGID("second"), -2);
  EXPECT_EQ(Write_MQ_request_MSGID(nullptr), -1);
  EXPECT_EQ(Return_MessageId(), "first");
  Clear_MessageId();
  EXPECT_EQ(Return_MessageId(), "");
  EXPECT_EQ(Write_MQ_request_MSGID("second"), 0);
  EXPECT_EQ(Return_MessageId(), "second");
}

// This needs an empty store too, since a held ID would turn the expected -3 into -2. The limit is
// inclusive: 99 characters are kept whole, 100 are refused and nothing is stored.
TEST(MessageIdStoreTest, IdsOverNinetyNineCharactersAreRefused) {
  const std::string longest(99, 'm');
  const std::string too_long(100, 'm');
  EXPECT_EQ(Write_MQ_request_MSGID(too_long.c_str()), -3);
  EXPECT_EQ(Return_MessageId(), "");
  EXPECT_EQ(Write_MQ_request_MSGID(longest.c_str()), 0);
  EXPECT_EQ(Return_MessageId(), longest);
  // A held ID is reported as held, whatever the length of the newcomer.
  EXPECT_EQ(Write_MQ_request_MSGID(too_long.c_str()), -2);
  EXPECT_EQ(Return_MessageId(), longest);
}

TEST(MessageIdStoreTest, AShorterIdLeavesNoTailOfTheLongerOne) {
  ASSERT_EQ(Write_MQ_request_MSGID("a-long-message-id"), 0);
  Clear_MessageId();
  // ASSERT, because a refused write would make the comparison below say nothing about leftovers
  // such as "id" followed by the old tail.
  ASSERT_EQ(Write_MQ_request_MSGID("id"), 0);
  EXPECT_EQ(Return_MessageId(), "id");
}
