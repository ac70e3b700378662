#include "site_host/host_signals.h"

#include <cerrno>
#include <ctime>

namespace site_host {

sigset_t block_health_signal(sigset_t waited) {
  sigset_t health;
  sigemptyset(&health);
  sigaddset(&health, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &health, nullptr);
  sigaddset(&waited, SIGUSR1);
  return waited;
}

bool signal_arrived(const sigset_t& waited, int& which) {
  timespec second{1, 0};
  for (;;) {
    int s = sigtimedwait(&waited, nullptr, &second);
    if (s > 0) {
      which = s;
      return true;
    }
    if (errno != EINTR) return false;
  }
}

}  // namespace site_host
