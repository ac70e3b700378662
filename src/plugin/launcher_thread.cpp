#include "plugin/launcher_thread.h"

#include <pthread.h>

#include <chrono>

#include "fsulink.h"
#include "mqtt/health_report.h"
#include "platform/boundary.h"
#include "plugin/thread_start.h"

namespace fsulink::plugin {

namespace {

constexpr const char kWaitLog[] = "Wait %d Sec 等待A接口采集";
constexpr const char kWaitStatus[] = "MQTT 启动中,Wait %d Sec 等待A接口采集一轮";

struct LauncherThreads {
  OnceThread launcher;
  OnceThread route_watch;
};

LauncherThreads& threads() {
  static auto* t = new LauncherThreads;
  return *t;
}

}  // namespace

void Launcher::wait_for_first_collection() {
  for (int left = kStartupWaitSec; left > 0;) {
    // Decremented before it is shown: with 30 seconds the texts run from 29 down to 0, each
    // followed by one second of sleep.
    --left;
    SULOG_WRITE("app ready start", 1, kWaitLog, left);
    WEB_LOG_WRITE(kWaitStatus, left);
    clock_.sleep_for(std::chrono::seconds(1));
  }
}

void Launcher::step() {
  // Sleeping before the launch keeps the loop from spinning when the launch returns at once or
  // fails.
  clock_.sleep_for(std::chrono::seconds(1));
  steps_.launch_session();
}

void start_route_watch_thread() {
  start_thread_once(threads().route_watch, APP_NET_CHECK, "APP_NET_CHECK");
}

}  // namespace fsulink::plugin

extern "C" FSULINK_API void SU_MQTT_RUN(void) {
  fsulink::platform::guarded_void("SU_MQTT_RUN", [] {
    fsulink::plugin::start_thread_once(fsulink::plugin::threads().launcher, SU_MQTT_THREAD,
                                       "SU_MQTT_THREAD");
  });
}

extern "C" FSULINK_API void* SU_MQTT_THREAD(void* /*unused*/) {
  using namespace fsulink;
  plugin::Launcher launcher(platform::system_clock(),
                            {plugin::start_route_watch_thread, su_mqtt_dev_update});
  platform::guarded_void("SU_MQTT_THREAD", [&] {
    launcher.wait_for_first_collection();
    launcher.start_route_watch();
  });
  // Lives outside the loop so that its state carries over from one turn to the next.
  mqtt::HealthFileSchedule health;
  platform::Clock& clock = platform::system_clock();
  for (;;) {
    platform::guarded_void("SU_MQTT_THREAD", [&] {
      launcher.step();
      health.step(clock.monotonic_ms(), clock.now_sec());
    });
  }
}
