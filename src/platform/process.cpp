/*
 * Starts a child process from an argument vector and collects its end through waitpid. run_program
 * blocks until the child ends, while start_program returns a process ID that poll_program or
 * wait_program later hands to the same reap helper. Once a call has reported exited, the child is
 * reaped, so its ID must not be polled again.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>

extern char** environ;

namespace fsulink::platform {

namespace {

// Ties the destroy call to scope, so each early return in start_program releases the actions; a
// copy would destroy them twice.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

ProgramStatus exited(int status) {
  // A child that calls exit(3) gives 3; one ended by a signal has no exit code and gives -1.
  return {ProgramStatus::State::exited, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// waitpid with the given options, retried when a signal interrupts it.
ProgramStatus reap(pid_t pid, int options) {
  int status = 0;
  for (;;) {
    const pid_t got = waitpid(pid, &status, options);
    if (got == pid) return exited(status);
    // Zero comes back only under WNOHANG, for a child that has not ended; the default
    // ProgramStatus says running.
    if (got == 0) return {};
    if (errno != EINTR) return {ProgramStatus::State::vanished, -1};
  }
}

constexpr std::chrono::milliseconds kPollStep{2};

void pause_for(std::chrono::milliseconds d) {
  timespec ts{static_cast<time_t>(d.count() / 1000),
              static_cast<long>(d.count() % 1000) * 1000000L};
  // nanosleep writes the unslept rest back into ts, so an interrupted pause resumes instead of
  // starting over.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace

std::optional<pid_t> start_program(const std::vector<std::string>& argv,
                                   const RunOptions& options) {
  if (argv.empty()) return std::nullopt;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  SpawnActions actions;
  if (options.quiet) {
    posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  }
  if (!options.directory.empty() &&
      posix_spawn_file_actions_addchdir_np(actions.get(), options.directory.c_str()) != 0) {
    return std::nullopt;
  }
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), environ) != 0) {
    return std::nullopt;
  }
  return pid;
}

ProgramStatus poll_program(pid_t pid) { return reap(pid, WNOHANG); }

ProgramStatus wait_program(pid_t pid, std::chrono::milliseconds limit) {
  // Time is counted in steps, not measured: a limit of 5 ms polls at 0, 2, 4 and 6, and a limit of
  // zero polls once.
  for (std::chrono::milliseconds waited{0};; waited += kPollStep) {
    const ProgramStatus now = poll_program(pid);
    if (now.state != ProgramStatus::State::running || waited >= limit) return now;
    pause_for(kPollStep);
  }
}

int run_program(const std::vector<std::string>& argv, const RunOptions& options) {
  const std::optional<pid_t> pid = start_program(argv, options);
  if (!pid) return -1;
  // A host that ignores SIGCHLD reaps for us: the status is then unknown.
  const ProgramStatus status = reap(*pid, 0);
  return status.state == ProgramStatus::State::exited ? status.exit_status : -1;
}

}  // namespace fsulink::platform
