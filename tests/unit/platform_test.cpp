#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <utility>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/mutex_hold.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/rate_limit.h"
#include "support/manual_clock.h"
#include "support/temp_root.h"

using namespace fsulink::platform;
using fsulink::testing::ManualClock;
using fsulink::testing::TempRootTest;

TEST_F(TempRootTest, FixedPathsMoveUnderTheRoot) {
  EXPECT_EQ(system_path("/tmp/mqtt_run.log"), temp_root.root() + "/tmp/mqtt_run.log");
  // The variable is consulted on each call, so removing it takes effect at once and the plain path
  // comes back.
  unsetenv("FSULINK_ROOT");
  EXPECT_EQ(system_path("/etc/mqtt_par.set"), "/etc/mqtt_par.set");
}

TEST_F(TempRootTest, SymlinkIsNotFollowed) {
  temp_root.write("/tmp/target", "keep");
  ASSERT_EQ(symlink(temp_root.path("/tmp/target").c_str(), temp_root.path("/tmp/link").c_str()), 0);
  // Even with O_CREAT the open must fail at the link itself, leaving the target's text as it was.
  UniqueFd fd = open_file(temp_root.path("/tmp/link"), O_WRONLY | O_APPEND | O_CREAT);
  EXPECT_FALSE(fd.valid());
  EXPECT_EQ(temp_root.read("/tmp/target"), "keep");
}

// Relative to the directory held open, wherever its path now leads, and never through a
// link in it.
TEST_F(TempRootTest, FileAtADirectoryHeldOpenIsFoundThereWithoutFollowingLinks) {
  UniqueFd dir = open_file(temp_root.path("/tmp"), O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(dir.valid());
  ASSERT_EQ(rename(temp_root.path("/tmp").c_str(), temp_root.path("/moved").c_str()), 0);
  ASSERT_EQ(mkdir(temp_root.path("/tmp").c_str(), 0700), 0);
  UniqueFd fd = open_file_at(dir.get(), "made", O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_TRUE(fd.valid());
  EXPECT_TRUE(temp_root.exists("/moved/made"));
  EXPECT_FALSE(temp_root.exists("/tmp/made"));
  temp_root.write("/target", "keep");
  ASSERT_EQ(symlink(temp_root.path("/target").c_str(), temp_root.path("/moved/link").c_str()), 0);
  EXPECT_FALSE(open_file_at(dir.get(), "link", O_WRONLY | O_TRUNC).valid());
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(temp_root.read("/target"), "keep");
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
  // 100 s plus 1500 ms gives 101 s and 500000 microseconds, with no real waiting.
  clock.sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(clock.now().sec, 101);
  EXPECT_EQ(clock.now().usec, 500000);
}

TEST(RateLimitTest, AllowsOncePerInterval) {
  RateLimit limit(std::chrono::seconds(60));
  const auto t0 = RateLimit::Clock::time_point(std::chrono::hours(1000));
  struct Step {
    std::chrono::seconds at;
    bool allowed;
  };
  // The refusal at 59 does not push the next permission back, as 60 is allowed. The refusal at 61
  // shows that the interval then counts from 60, not from 0.
  const Step steps[] = {{std::chrono::seconds(0), true},   {std::chrono::seconds(1), false},
                        {std::chrono::seconds(59), false}, {std::chrono::seconds(60), true},
                        {std::chrono::seconds(61), false}, {std::chrono::seconds(500), true}};
  for (const Step& s : steps) {
    EXPECT_EQ(limit.allow(t0 + s.at), s.allowed) << s.at.count();
  }
}

TEST_F(TempRootTest, SharedFileIsTruncatedOnlyOnceItIsKnownToBeOurs) {
  temp_root.write("/tmp/victim", "keep");
  ASSERT_EQ(link(temp_root.path("/tmp/victim").c_str(), temp_root.path("/tmp/marker").c_str()), 0);
  // The file has two names here. O_TRUNC must not reach the open itself, or "keep" would be gone
  // before the link count is looked at.
  SharedFile linked = open_shared_file(temp_root.path("/tmp/marker"), O_WRONLY | O_CREAT | O_TRUNC);
  EXPECT_FALSE(linked.fd.valid());
  EXPECT_EQ(linked.problem, "a regular file with more than one link, not written");
  EXPECT_EQ(temp_root.read("/tmp/victim"), "keep");

  temp_root.write("/tmp/own", "old text");
  SharedFile own = open_shared_file(temp_root.path("/tmp/own"), O_WRONLY | O_CREAT | O_TRUNC);
  ASSERT_TRUE(own.fd.valid()) << own.problem;
  // The size is the one after truncation, not the eight bytes of "old text".
  EXPECT_EQ(own.size, 0);
  EXPECT_EQ(temp_root.read("/tmp/own"), "");
  // Removing the second name brings the link count back to one, so the same file is now accepted,
  // with its four bytes intact.
  ASSERT_EQ(unlink(temp_root.path("/tmp/marker").c_str()), 0);
  SharedFile kept = open_shared_file(temp_root.path("/tmp/victim"), O_RDWR | O_APPEND);
  ASSERT_TRUE(kept.fd.valid()) << kept.problem;
  EXPECT_EQ(kept.size, 4);
}

TEST(StartedProgram, IsReapedLaterOrGivenUpOn) {
  const std::optional<pid_t> quick = start_program({"sh", "-c", "exit 7"});
  ASSERT_TRUE(quick.has_value());
  ProgramStatus status = wait_program(*quick, std::chrono::seconds(20));
  EXPECT_EQ(status.state, ProgramStatus::State::exited);
  EXPECT_EQ(status.exit_status, 7);

  const std::optional<pid_t> slow = start_program({"sleep", "30"});
  ASSERT_TRUE(slow.has_value());
  EXPECT_EQ(poll_program(*slow).state, ProgramStatus::State::running);
  // Running out of time neither ends nor reaps the child, so its pid stays valid for the kill and
  // the second wait.
  EXPECT_EQ(wait_program(*slow, std::chrono::milliseconds(100)).state,
            ProgramStatus::State::running);
  kill(*slow, SIGKILL);
  status = wait_program(*slow, std::chrono::seconds(20));
  EXPECT_EQ(status.state, ProgramStatus::State::exited);
  EXPECT_EQ(status.exit_status, -1);  // did not exit normally
  EXPECT_FALSE(start_program({}).has_value());
}

// While SIGCHLD is ignored the kernel discards ended children itself. No exit status is left to
// collect, hence vanished instead of exited.
TEST(StartedProgram, WithSigchldIgnoredItVanishesOnceEnded) {
  signal(SIGCHLD, SIG_IGN);
  const std::optional<pid_t> pid = start_program({"sleep", "0.2"});
  ASSERT_TRUE(pid.has_value());
  EXPECT_EQ(poll_program(*pid).state, ProgramStatus::State::running);
  EXPECT_EQ(wait_program(*pid, std::chrono::seconds(20)).state, ProgramStatus::State::vanished);
  // The setting holds for the whole process; left in place, it would cost later cases their exit
  // statuses.
  signal(SIGCHLD, SIG_DFL);
}

TEST_F(TempRootTest, StartedProgramRunsInTheDirectoryGiven) {
  // The file name is relative, so where it appears shows the directory the child ran in.
  const std::optional<pid_t> pid =
      start_program({"touch", "made-here"}, {/*quiet=*/true, temp_root.path("/tmp")});
  ASSERT_TRUE(pid.has_value());
  EXPECT_EQ(wait_program(*pid, std::chrono::seconds(20)).exit_status, 0);
  EXPECT_TRUE(temp_root.exists("/tmp/made-here"));
}

namespace {

// Whether another thread could take the mutex now.
bool free_for_others(pthread_mutex_t* m) {
  bool free = false;
  std::thread([&] {
    free = pthread_mutex_trylock(m) == 0;
    if (free) pthread_mutex_unlock(m);
  }).join();
  return free;
}

// A hold unlocks once, whoever ends up with it: the recursive mutex this thread holds
// beforehand stays held by it after a hold was taken, moved and both ended; a timed hold
// that cannot have the mutex holds nothing.
TEST(MutexHoldTest, AHoldUnlocksOnceAndATimedOneThatFailsHoldsNothing) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_t m;
  pthread_mutex_init(&m, &attr);
  pthread_mutexattr_destroy(&attr);
  pthread_mutex_lock(&m);
  {
    fsulink::platform::MutexHold first(&m);
    fsulink::platform::MutexHold moved(std::move(first));
    EXPECT_TRUE(moved.held());
  }
  EXPECT_FALSE(free_for_others(&m));
  pthread_mutex_unlock(&m);
  EXPECT_TRUE(free_for_others(&m));
  // The other thread holds the mutex from the moment it says so until this one is done.
  std::promise<void> taken;
  std::promise<void> done;
  std::future<void> taken_now = taken.get_future();
  std::future<void> done_now = done.get_future();
  std::thread other([&] {
    fsulink::platform::MutexHold hold(&m);
    taken.set_value();
    done_now.wait();
  });
  taken_now.wait();
  {
    fsulink::platform::MutexHold timed(&m, std::chrono::milliseconds(10));
    EXPECT_FALSE(timed.held());
    EXPECT_EQ(timed.error(), ETIMEDOUT);
  }
  done.set_value();
  other.join();
  EXPECT_TRUE(free_for_others(&m));
  EXPECT_TRUE(fsulink::platform::MutexHold(nullptr).held());
  pthread_mutex_destroy(&m);
}

}  // namespace
