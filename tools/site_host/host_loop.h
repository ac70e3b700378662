#pragma once
#include <signal.h>

#include "site_host/host.h"
#include "site_host/host_extras.h"
#include "site_host/host_options.h"

namespace site_host {

// A pass a second (the site fed, the status shown when it changed, the extras' turns,
// the health counters every --health-every passes), and the health counters at SIGUSR1,
// until a stop signal of waited_signals: its number.
int run_host(Host& host, const Options& options, HostExtras& extras,
             const sigset_t& waited_signals);

}  // namespace site_host
