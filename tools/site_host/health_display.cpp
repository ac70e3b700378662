#include "site_host/health_display.h"

namespace site_host {

namespace {

constexpr int kHealthBufferBytes = 2048;  // always holds the whole health report

}  // namespace

void show_health(Host& host) {
  char text[kHealthBufferBytes];
  host.plugin.health(text, sizeof text);
  text[sizeof text - 1] = '\0';
  host.output.line("health: %s", text);
}

}  // namespace site_host
