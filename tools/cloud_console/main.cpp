// cloud-console: the IoT cloud's side of a site, for the demo. It subscribes to the
// unit's uploads ("$dp") and command acknowledgments ("$crsp/#"), prints each frame
// decoded, and sends a set-point command on "$creq/<uuid>" every period and whenever a
// line is entered on stdin. With --main-device it also sends a ctiot property read and a
// property write for the same signal every minute and decodes their replies. With
// --ac-monitor-topic it also shows the site's AC-monitor reports, point by point with
// their catalogue names.
//
// The unit subscribes to "$creq" and "$creq/cmduuid" only. The IoT platform hands a unit
// every "$creq/<uuid>" of its own by itself; a plain broker such as Mosquitto delivers
// only what was subscribed, so against one the UUID must be "cmduuid" (the default here);
// --random-uuid sends a fresh one per command, as the platform does. Likewise a plain
// broker brings the property requests to the unit only when the unit subscribed to
// their topics (its parameter file's mqtt_extra_subscriptions).
//
// One thread, polling the broker (see broker_link.h), so the console owns no locks.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <optional>

#include "cloud_console/console.h"
#include "cloud_console/console_options.h"
#include "cloud_console/console_output.h"
#include "cloud_console/stdin_enter.h"
#include "stop_signals.h"

namespace {

bool stop_requested(const sigset_t& stop_signals) {
  timespec zero{0, 0};
  return sigtimedwait(&stop_signals, nullptr, &zero) > 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace cloud_console;
  std::optional<Options> options = parse_options(argc, argv);
  if (!options) {
    print_usage();
    return 2;
  }
  // Before Paho starts any thread; the loop below takes them.
  const sigset_t stop_signals = block_stop_signals();

  // Each message leaves in one write, flushed below, so a decoded frame is not torn by the
  // lines of the site host that share the terminal.
  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  bool read_stdin = options->read_stdin;
  Console console(*options);
  if (!console.create()) return 1;
  while (!stop_requested(stop_signals)) {
    if (!console.connected() && !console.connect()) {
      std::fflush(stdout);
      sleep(1);
      continue;
    }
    if (!console.receive_one()) say("connection lost; reconnecting");
    console.tick(enter_pressed(read_stdin));
    std::fflush(stdout);
  }
  say("stopping");
  return 0;
}
