// The host's one start call.
#include <gmock/gmock.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "fsulink.h"
#include "support/temp_root.h"

using ::testing::HasSubstr;

namespace {

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class StartTest : public fsulink::testing::TempRootTest {};

// The start call holds for the life of the process and starts threads that never end, so
// it runs in a child of its own: the test binary can run whole and repeated.
void start_twice_in_a_child() {
  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    Third_App_start();
    Third_App_start();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(StartTest, WritesTheBannerThenTheStartEntryAndIgnoresASecondCall) {
  start_twice_in_a_child();
  const std::string log = temp_root.read("/tmp/mqtt_run.log");
  const std::string banner =
      std::string("PROJECT:") + FSULINK_PROJECT_NAME + ";Compile Time:" + __DATE__ + " ";
  size_t banner_at = log.find(banner);
  size_t start_at = log.find("ready start mqtt");
  ASSERT_NE(banner_at, std::string::npos) << log;
  ASSERT_NE(start_at, std::string::npos);
  EXPECT_LT(banner_at, start_at);
  EXPECT_THAT(log.substr(0, banner_at), HasSubstr("APP INFO"));
  EXPECT_THAT(log.substr(banner_at, start_at - banner_at), HasSubstr("app start      1]"));
  EXPECT_EQ(count_of(log, "PROJECT:"), 1u);
  EXPECT_EQ(count_of(log, "ready start mqtt"), 1u);
}

}  // namespace
