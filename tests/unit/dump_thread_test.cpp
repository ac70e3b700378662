// The dump trigger: a dump at every poll while "/tmp/outmqdevlist" holds the key "out".
#include "plugin/dump_thread.h"

#include <gmock/gmock.h>

#include <string>

#include "support/temp_root.h"

namespace {

class DumpTriggerTest : public fsulink::testing::TempRootTest {
 protected:
  // Counts over the whole log, so the result is a running total for the test and not the dumps of
  // the latest poll.
  size_t dumps() const {
    const std::string log = temp_root.read("/tmp/mqtt_run.log");
    size_t n = 0;
    for (size_t at = log.find("info list"); at != std::string::npos;
         at = log.find("info list", at + 1)) {
      ++n;
    }
    return n;
  }
};

TEST_F(DumpTriggerTest, MissingTriggerFileIsCreatedEmptyWithoutADump) {
  EXPECT_FALSE(fsulink::plugin::poll_dump_trigger());
  EXPECT_TRUE(temp_root.exists("/tmp/outmqdevlist"));
  EXPECT_EQ(temp_root.read("/tmp/outmqdevlist"), "");
  EXPECT_EQ(dumps(), 0u);
}

TEST_F(DumpTriggerTest, KeyPresentDumpsAtEveryPollWhateverItsValue) {
  struct Case {
    const char* content;
    bool dumps;
  };
  const Case cases[] = {
      {"out=0\n", true}, {"out=1\n", true}, {"out=\n", true}, {"in=1\n", false}, {"", false},
  };
  // Adds up across the cases because the log is not cleared between them: three contents with the
  // key, polled twice each, give 6.
  size_t expected = 0;
  for (const Case& c : cases) {
    temp_root.write("/tmp/outmqdevlist", c.content);
    // The second poll runs without rewriting the file, which shows that a dump does not use up the
    // trigger.
    for (int poll = 0; poll < 2; ++poll) {
      EXPECT_EQ(fsulink::plugin::poll_dump_trigger(), c.dumps) << c.content;
      expected += c.dumps ? 1 : 0;
    }
  }
  EXPECT_EQ(dumps(), expected);
}

}  // namespace
