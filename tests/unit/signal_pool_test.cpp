// Reused signal objects: a taken object is always exactly the signal asked for, whether
// it is new or a kept one whose strings were longer or shorter.
#include "messages/upload/signal_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "fsulink.h"
#include "messages/upload/data_point_upload.h"
#include "support/temp_root.h"

namespace {

using namespace fsulink::messages;

// Returns a string of its own, so callers can pass an object that lives only as long as the
// expression it is taken in.
std::string text_of(json_object* o) { return std::string(json_text(o)); }

// An "idlist" of n signal objects taken from pool; every second one with a value.
JsonPtr idlist_of(SignalObjectPool& pool, int n, const std::string& stem) {
  JsonPtr list = json_new_array();
  for (int j = 0; j < n; ++j) {
    // The value is j nines, so IDs and values differ in length: j = 0 has an empty value, which
    // still counts as a value, j = 2 has "99", and j = 1 and 3 have none. Both strings end with
    // the round, so the list must not depend on them afterwards.
    const std::string id = stem + std::to_string(j);
    const std::string value = std::string(static_cast<size_t>(j), '9');
    const std::string_view v = value;
    json_append(list.get(), pool.take(id, j % 2 == 0 ? &v : nullptr));
  }
  return list;
}

}  // namespace

TEST(SignalPoolTest, NewObjectsHaveTheMembersInOrder) {
  SignalObjectPool pool;
  const std::string_view value = "21.500";
  EXPECT_EQ(text_of(pool.take("a", &value).get()), R"({ "id": "a", "Value": "21.500" })");
  EXPECT_EQ(text_of(pool.take("b", nullptr).get()), R"({ "id": "b" })");
}

TEST(SignalPoolTest, KeptObjectsAreReusedWithTheirNewStrings) {
  SignalObjectPool pool;
  JsonPtr first = idlist_of(pool, 6, "long-signal-id-");
  // These pointers are only compared later, to recognise an object by its address; they own
  // nothing.
  std::vector<json_object*> kept;
  for (size_t j = 0; j < 6; ++j) kept.push_back(json_object_array_get_idx(first.get(), j));
  // keep() comes before the reset, while the list still holds its objects; after it, the pool is
  // what keeps them alive.
  pool.keep(first.get());
  first.reset();

  // Shorter IDs, longer values; the kinds with and without a value swap places.
  const std::string_view long_value = "1234567890.123456";
  // Holding every taken object to the end keeps the addresses distinct: one freed here could be
  // handed out again and be counted twice.
  std::vector<JsonPtr> taken;
  for (const auto& [id, value] : {std::pair<const char*, const std::string_view*>{"s", nullptr},
                                  {"t", &long_value},
                                  {"u", nullptr},
                                  {"v", &long_value},
                                  {"w", nullptr},
                                  {"x", &long_value},
                                  {"y", nullptr}}) {
    JsonPtr o = pool.take(id, value);
    std::string expected = std::string(R"({ "id": ")") + id + "\"";
    if (value != nullptr) expected += R"(, "Value": ")" + std::string(*value) + "\"";
    EXPECT_EQ(text_of(o.get()), expected + " }");
    taken.push_back(std::move(o));
  }
  size_t reused = 0;
  // Each count is 0 or 1. The six kept objects are three with a value (j = 0, 2, 4) and three
  // without. The loop takes three with and four without, so the seventh object has to be a new
  // one.
  for (const JsonPtr& o : taken) reused += std::count(kept.begin(), kept.end(), o.get());
  EXPECT_EQ(reused, 6u);  // three of each shape were kept
}

TEST(SignalPoolTest, ObjectsOfAnotherShapeAreNotKept) {
  SignalObjectPool pool;
  JsonPtr list = json_new_array();
  JsonPtr other = json_new_object();
  json_add_string(other.get(), "name", "x");
  json_object* other_ptr = other.get();
  json_append(list.get(), std::move(other));
  // A bare string, not an object, whose text equals a member name: keep() has to pass over it as
  // well.
  json_append(list.get(), json_new_string("id"));
  pool.keep(list.get());
  list.reset();
  JsonPtr o = pool.take("a", nullptr);
  EXPECT_NE(o.get(), other_ptr);
  // A leftover "name" member would show up in this text.
  EXPECT_EQ(text_of(o.get()), R"({ "id": "a" })");
}

TEST(SignalPoolTest, LongStringsAreNotKept) {
  SignalObjectPool pool;
  JsonPtr list = json_new_array();
  const std::string long_value(65, '7');
  const std::string_view v = long_value;
  const std::string_view short_value = "1";
  // One string of 65 characters is enough to rule an object out, whether it is the value (first
  // object) or the ID (second). Only "c" is short in both.
  json_append(list.get(), pool.take("a", &v));
  json_append(list.get(), pool.take(std::string(65, 'i'), &short_value));
  json_append(list.get(), pool.take("c", &short_value));
  pool.keep(list.get());
  EXPECT_EQ(pool.size(), 1u);
}

TEST(SignalPoolTest, KeepsAboutOneFrameOfObjectsAtMost) {
  SignalObjectPool pool;
  JsonPtr list = json_new_array();
  const std::string_view value = "1.000";
  for (int j = 0; j < 3000; ++j) {
    json_append(list.get(), pool.take("s" + std::to_string(j), j % 2 == 0 ? &value : nullptr));
  }
  pool.keep(list.get());
  // Of the 3000 objects 1500 have a value and 1500 have none, so the 2048 kept must include both
  // shapes.
  EXPECT_EQ(pool.size(), 2048u);
}

TEST(SignalPoolTest, TheCallersPoolCarriesObjectsToItsNextUploadOnly) {
  fsulink::testing::TempRoot root;
  SU_SIGNAL_VALUE_SET("GW", "a1", SIG_TYPE_INT, 3, "1");
  SU_SIGNAL_VALUE_SET("GW", "a2", SIG_TYPE_INT, 3, "2");
  SignalObjectPool kept;
  {
    fsulink::messages::UploadBuilder first(&kept);
    // The frames are discarded; running next() to its end is what sends both signal objects
    // through the pool. The size is read after the builder is gone.
    while (first.next()) {
    }
  }
  EXPECT_EQ(kept.size(), 2u);
  {
    fsulink::messages::UploadBuilder other;
    while (other.next()) {
    }
  }  // no pool: shares nothing
  EXPECT_EQ(kept.size(), 2u);
  std::string frame;
  {
    fsulink::messages::UploadBuilder second(&kept);
    std::optional<fsulink::messages::UploadFrames> part = second.next();
    ASSERT_TRUE(part.has_value());
    ASSERT_EQ(part->frames.size(), 1u);
    frame = part->frames[0];
  }
  // The upload's JSON sits inside a string of the frame, so its quotes appear there with a
  // backslash.
  EXPECT_NE(frame.find(R"(\"id\": \"a2\", \"Value\": \"2\")"), std::string::npos) << frame;
  // Still two, not four: the second upload took the kept objects and gave them back.
  EXPECT_EQ(kept.size(), 2u);
}
