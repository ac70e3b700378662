#pragma once
// Runs a part of a test in a child process of its own: the start calls hold for the life
// of a process and start threads that never end, so a test of them runs in a child and
// its binary can still run whole, and repeated, in one process.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace fsulink::testing {

// The child's exit status: body's result, or -1 when the child could not be started or
// did not exit of its own.
template <typename Body>
int run_in_child(Body body) {
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t child = fork();
  if (child == -1) return -1;
  if (child == 0) _exit(body());
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace fsulink::testing
