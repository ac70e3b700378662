#include <atomic>

#include "fsulink.h"
#include "platform/boundary.h"

namespace {

// The version follows the fields a reader of older logs already looks for.
constexpr const char kBanner[] = "PROJECT:%s;Compile Time:%s %s;Version:%s";

std::atomic<bool>& started() {
  static auto* flag = new std::atomic<bool>(false);
  return *flag;
}

}  // namespace

extern "C" FSULINK_API void Third_App_start(void) {
  fsulink::platform::guarded_void("Third_App_start", [] {
    // The host calls it once; a second call would start a second set of threads.
    if (started().exchange(true)) {
      SULOG_WRITE("app start", __LINE__, "already started, call ignored");
      return;
    }
    // Each step through its exported name, so each runs under its own guard: a fault in
    // one (say the parameter file) still lets the dump and the session start.
    SULOG_set_path("/tmp/");
    SULOG_WRITE("APP INFO", __LINE__, kBanner, FSULINK_PROJECT_NAME, __DATE__, __TIME__,
                SU_Version());
    SULOG_WRITE("app start", 1, "ready start mqtt");
    APP_RUN_PAR_INIT();
    DEV_LIST_LOG();
    SU_MQTT_RUN();
  });
}
