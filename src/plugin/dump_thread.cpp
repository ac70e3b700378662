#include "plugin/dump_thread.h"

#include <pthread.h>

#include <chrono>

#include "config/par_reader.h"
#include "fsulink.h"
#include "platform/boundary.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "plugin/thread_start.h"
#include "registry/dump.h"

namespace fsulink::plugin {

namespace {

constexpr const char kTriggerPath[] = "/tmp/outmqdevlist";
constexpr const char kTriggerKey[] = "out";

OnceThread& dump_thread() {
  static auto* t = new OnceThread;
  return *t;
}

}  // namespace

bool poll_dump_trigger() {
  if (!config::read_par(platform::system_path(kTriggerPath), kTriggerKey)) return false;
  registry::dump_registry();
  return true;
}

}  // namespace fsulink::plugin

extern "C" FSULINK_API void DEV_LIST_LOG(void) {
  fsulink::platform::guarded_void("DEV_LIST_LOG", [] {
    fsulink::plugin::start_thread_once(fsulink::plugin::dump_thread(), TEST_FOR_INFO_OUT,
                                       "TEST_FOR_INFO_OUT");
  });
}

extern "C" FSULINK_API void* TEST_FOR_INFO_OUT(void* /*unused*/) {
  using namespace fsulink;
  platform::Clock& clock = platform::system_clock();
  for (;;) {
    // The sleep comes first, so the first poll happens five seconds after the thread starts.
    clock.sleep_for(std::chrono::seconds(plugin::kDumpPollSec));
    platform::guarded_void("TEST_FOR_INFO_OUT", [] { plugin::poll_dump_trigger(); });
  }
}
