#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "support/manual_clock.h"
#include "support/temp_root.h"

using namespace fsulink::platform;
using fsulink::testing::ManualClock;
using fsulink::testing::TempRootTest;

TEST_F(TempRootTest, FixedPathsMoveUnderTheRoot) {
  EXPECT_EQ(system_path("/tmp/mqtt_run.log"), temp_root.root() + "/tmp/mqtt_run.log");
  unsetenv("FSULINK_ROOT");
  EXPECT_EQ(system_path("/etc/mqtt_par.set"), "/etc/mqtt_par.set");
}

TEST_F(TempRootTest, SymlinkIsNotFollowed) {
  temp_root.write("/tmp/target", "keep");
  ASSERT_EQ(symlink(temp_root.path("/tmp/target").c_str(), temp_root.path("/tmp/link").c_str()), 0);
  UniqueFd fd = open_file(temp_root.path("/tmp/link"), O_WRONLY | O_APPEND | O_CREAT);
  EXPECT_FALSE(fd.valid());
  EXPECT_EQ(temp_root.read("/tmp/target"), "keep");
}

TEST(RunProgram, ArgumentsReachTheProgramWhole) {
  // A text that a shell would treat as code is one argument here.
  EXPECT_EQ(run_program({"test", "a; exit 3", "=", "a; exit 3"}), 0);
  EXPECT_EQ(run_program({"false"}), 1);
  // A C library that reports a failed exec through the child (older glibc, qemu-user)
  // gives the shell's 127 instead of -1; either way the tool did not run.
  const int missing = run_program({"/nonexistent/program"});
  EXPECT_TRUE(missing == -1 || missing == 127) << missing;
  EXPECT_EQ(run_program({}), -1);
}

TEST(ManualClockTest, SleepingAdvancesTime) {
  ManualClock clock(100);
  clock.sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(clock.now().sec, 101);
  EXPECT_EQ(clock.now().usec, 500000);
}
