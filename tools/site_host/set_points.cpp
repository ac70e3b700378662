#include "site_host/set_points.h"

namespace site_host {

namespace {

// The callback type carries no context pointer, so the callback finds the host here; set
// once before the callback is registered and never changed.
Host* g_host = nullptr;

int on_set_point(const char* device, const char* signal, const char* value) {
  Host& host = *g_host;
  const char* d = device != nullptr ? device : "(null)";
  const char* s = signal != nullptr ? signal : "(null)";
  const char* v = value != nullptr ? value : "(null)";
  if (device == nullptr || signal == nullptr || value == nullptr) {
    host.output.line("set point %s %s = %s -> rejected (missing text)", d, s, v);
    return 1;
  }
  auto [reading, refusal] = host.site.apply(device, signal, value);
  if (!reading) {
    host.output.line("set point %s %s = %s -> rejected (%s)", d, s, v, refusal);
    return 1;
  }
  if (reading->device != device) {
    host.output.line("set point %s (product of %s) %s = %s -> accepted", d, reading->device.c_str(),
                     s, v);
  } else {
    host.output.line("set point %s %s = %s -> accepted", d, s, v);
  }
  // The equipment now holds the new value; report it back as the host would after its
  // next poll (the intake may be called from inside the callback).
  host.plugin.update_signal(reading->device.c_str(), reading->signal.c_str(), reading->type,
                            reading->kind, reading->value.c_str());
  return 0;
}

}  // namespace

void take_set_points(Host& host) {
  g_host = &host;
  host.plugin.set_call_proc(on_set_point);
}

}  // namespace site_host
