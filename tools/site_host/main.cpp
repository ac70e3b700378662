// site-host: a stand-in for the FSU host program. It loads libfsulink.so the way a unit's
// host does (dlopen, then dlsym for each function: no link-time dependency on the
// library), feeds a small site whose values keep moving, accepts set points from the
// cloud through the callback, starts the plug-in and shows its status line whenever it
// changes other than in its counters.
//
// The plug-in prints every run-log entry on standard output; the host's own lines go to
// a copy of it kept before (see stdout_handover.h).
#include <signal.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "site_host/host.h"
#include "site_host/host_extras.h"
#include "site_host/host_loop.h"
#include "site_host/host_options.h"
#include "site_host/host_output.h"
#include "site_host/host_signals.h"
#include "site_host/plugin.h"
#include "site_host/stdout_handover.h"
#include "site_host/unit_registration.h"
#include "stop_signals.h"

int main(int argc, char** argv) {
  using namespace site_host;
  std::optional<Options> options = parse_options(argc, argv);
  if (!options) {
    print_usage();
    return 2;
  }
  // Before any thread exists, so every plug-in thread inherits the mask and the main
  // loop alone takes the stop signals.
  const sigset_t waited_signals = block_health_signal(block_stop_signals());
  // Owned here until the host takes it: no plug-in thread runs and no callback is
  // registered before, so an early end frees it.
  std::unique_ptr<HostOutput> own_output = open_host_output(options->plugin_output);
  if (!own_output) return 1;
  std::optional<Plugin> plugin = load_plugin(options->library, *own_output);
  if (!plugin) return 1;
  if (const std::optional<int> status = register_if_asked(*options, *own_output)) return *status;

  HostOutput* output = own_output.release();
  Host* host = make_host(*options, *plugin, *output);
  output->line("registry fed; calling Third_App_start (the plug-in waits 30 s before it connects)");
  host->plugin.start();
  std::optional<HostExtras> extras = start_extras(*options, *output);
  if (!extras) return 1;
  const int which = run_host(*host, *options, *extras, waited_signals);
  output->line("stopping on %s", which == SIGINT ? "SIGINT" : "SIGTERM");
  std::fflush(stdout);
  return 0;
}
