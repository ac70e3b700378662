#pragma once
// The launcher thread: the start-up wait that lets the host finish a first collection
// round of the A interface, then the route watch, then the session launcher once a second.
#include "platform/clock.h"

namespace fsulink::plugin {

inline constexpr int kStartupWaitSec = 30;

struct LauncherSteps {
  void (*start_route_watch)();
  int (*launch_session)();
};

class Launcher {
 public:
  Launcher(platform::Clock& clock, LauncherSteps steps) : clock_(clock), steps_(steps) {}

  // Counts down the start-up wait, one second and one status text at a time.
  void wait_for_first_collection();
  void start_route_watch() { steps_.start_route_watch(); }
  // One turn of the endless loop: sleep a second, then try to launch the session.
  void step();

 private:
  platform::Clock& clock_;
  LauncherSteps steps_;
};

// Starts the route-watch thread (APP_NET_CHECK).
void start_route_watch_thread();

}  // namespace fsulink::plugin
