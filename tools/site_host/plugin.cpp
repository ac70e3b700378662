#include "site_host/plugin.h"

#include <dlfcn.h>

#include "site_host/library_symbol.h"

namespace site_host {

std::optional<Plugin> load_plugin(const std::string& path, HostOutput& output) {
  // Never closed: the plug-in's threads run until the process ends.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    output.line("cannot load %s: %s", path.c_str(), dlerror());
    return std::nullopt;
  }
  Plugin p;
  bool ok = resolve(library, "SU_SetCallProc_RC", p.set_call_proc, output);
  ok = resolve(library, "SU_UPDATE_SIGNAL_INFO", p.update_signal, output) && ok;
  ok = resolve(library, "SU_UPDATE_Dev_Attribute_INFO", p.update_attribute, output) && ok;
  ok = resolve(library, "SU_MQTT_WEB_LOG", p.web_log, output) && ok;
  ok = resolve(library, "SU_MQTT_HEALTH_JSON", p.health, output) && ok;
  ok = resolve(library, "Third_App_start", p.start, output) && ok;
  if (!ok) return std::nullopt;
  output.line("loaded %s", path.c_str());
  return p;
}

}  // namespace site_host
