#pragma once
// The signals the main loop takes: the stop signals and SIGUSR1, which asks for the
// health counters.
#include <signal.h>

namespace site_host {

// Blocks SIGUSR1 in every thread before any starts, like the stop signals, so the main
// loop takes it with them; waited with SIGUSR1 added.
sigset_t block_health_signal(sigset_t waited);

// Waits up to one second for one of the waited signals (blocked in every thread); true,
// with which set to it, when one arrived.
bool signal_arrived(const sigset_t& waited, int& which);

}  // namespace site_host
