#pragma once
// The signals that stop a demo program: SIGINT and SIGTERM, blocked in every thread and
// taken by the main loop with sigtimedwait. A signal that was ignored when the program
// started stays ignored (a shell starts background jobs with SIGINT ignored, so Ctrl-C
// reaches the script that started them, which then stops them one by one); a blocked
// signal is never discarded by Linux, so it must be left out of the mask.
#include <signal.h>

inline sigset_t block_stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM}) {
    struct sigaction old {};
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) sigaddset(&set, s);
  }
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return set;
}
