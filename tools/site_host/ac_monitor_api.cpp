#include "site_host/ac_monitor_api.h"

#include <dlfcn.h>

#include "site_host/library_symbol.h"

namespace site_host {

std::optional<AcMonitorApi> load_ac_monitor(const std::string& path, HostOutput& output) {
  // The library is loaded by now; this only finds its handle (never closed either).
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (library == nullptr) {
    output.line("cannot find the loaded %s: %s", path.c_str(), dlerror());
    return std::nullopt;
  }
  AcMonitorApi api;
  bool ok = resolve(library, "AC_MONITOR_PAR_INIT", api.init, output);
  ok = resolve(library, "AC_MONITOR_DATA_REPORT", api.report, output) && ok;
  ok = resolve(library, "AC_MONITOR_PAR_STR", api.params, output) && ok;
  std::optional<PluginSession> session = load_plugin_session(library, output);
  if (!ok || !session) return std::nullopt;
  api.session = *session;
  return api;
}

}  // namespace site_host
