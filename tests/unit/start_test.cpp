// The host's one start call.
#include <gmock/gmock.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include "fsulink.h"
#include "support/child_process.h"
#include "support/temp_root.h"

using ::testing::HasSubstr;

namespace {

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class StartTest : public fsulink::testing::TempRootTest {};

TEST_F(StartTest, WritesTheBannerThenTheStartEntryAndIgnoresASecondCall) {
  ASSERT_EQ(fsulink::testing::run_in_child([] {
              Third_App_start();
              Third_App_start();
              return 0;
            }),
            0);
  const std::string log = temp_root.read("/tmp/mqtt_run.log");
  // The library's compile time, as the compiler writes it ("Jan  1 2027 00:01:02"): not
  // this file's, which a build going past midnight compiles on another day.
  const std::string banner = std::string("PROJECT:") + FSULINK_PROJECT_NAME + ";Compile Time:";
  size_t banner_at = log.find(banner);
  ASSERT_NE(banner_at, std::string::npos) << log;
  EXPECT_TRUE(std::regex_search(
      log.substr(banner_at + banner.size(), 21),
      std::regex(R"(^[A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2};)")))
      << log.substr(banner_at, 80);
  size_t start_at = log.find("ready start mqtt");
  ASSERT_NE(banner_at, std::string::npos) << log;
  ASSERT_NE(start_at, std::string::npos);
  EXPECT_LT(banner_at, start_at);
  const size_t version_at = log.find(std::string(";Version:") + FSULINK_VERSION_STRING + "\n");
  EXPECT_GT(version_at, banner_at);
  EXPECT_LT(version_at, start_at);
  EXPECT_THAT(log.substr(0, banner_at), HasSubstr("APP INFO"));
  EXPECT_THAT(log.substr(banner_at, start_at - banner_at), HasSubstr("app start      1]"));
  EXPECT_EQ(count_of(log, "PROJECT:"), 1u);
  EXPECT_EQ(count_of(log, "ready start mqtt"), 1u);
}

// The start call's threads outlive the test that started them: once its temporary root
// is gone they write under the root that was set before, never into the real /tmp.
TEST(StartThreads, KeepWritingUnderThePreviousRootAfterTheTestsRootIsGone) {
  fsulink::testing::TempRoot suite_root;
  enum Outcome { kLogged, kRootNotRestored, kNothingLogged };
  const int outcome = fsulink::testing::run_in_child([&] {
    {
      fsulink::testing::TempRoot test_root;
      Third_App_start();
    }
    const char* root = std::getenv("FSULINK_ROOT");
    if (root == nullptr || std::string(root) != suite_root.root()) return kRootNotRestored;
    // The launcher logs its start-up wait once a second.
    for (int i = 0; i < 400; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (suite_root.read("/tmp/mqtt_run.log").find("Wait") != std::string::npos) return kLogged;
    }
    return kNothingLogged;
  });
  EXPECT_EQ(outcome, kLogged);
}

}  // namespace
