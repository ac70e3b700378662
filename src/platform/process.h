#pragma once
// Runs a system tool (zip, route) without a shell: the argument vector goes to
// posix_spawnp as it is, so an address or a file name is always one argument, never code.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace fsulink::platform {

struct RunOptions {
  bool quiet = true;      // the child's standard output goes to /dev/null
  std::string directory;  // the child's working directory; empty: the caller's
};

// Spawns argv[0] (searched on PATH), waits for it and returns its exit status;
// -1 when it could not be started or did not exit normally.
int run_program(const std::vector<std::string>& argv, const RunOptions& options = {});

// Spawns argv[0] and returns at once with its process ID; nullopt when it could not be
// started. The caller reaps it with poll_program or wait_program.
std::optional<pid_t> start_program(const std::vector<std::string>& argv,
                                   const RunOptions& options = {});

struct ProgramStatus {
  enum class State {
    running,
    exited,    // exit_status holds its exit status, or -1 when it did not exit normally
    vanished,  // no longer our child: a host that ignores SIGCHLD, or reaps every child
               // itself, took its status, so only its results can tell how it went
  };
  State state = State::running;
  int exit_status = -1;
};

// Looks at a started program without waiting.
ProgramStatus poll_program(pid_t pid);

// Waits until the program has ended, at most limit. One still running then is left alone:
// a child that someone else reaped has an ID that may since name another process.
ProgramStatus wait_program(pid_t pid, std::chrono::milliseconds limit);

}  // namespace fsulink::platform
