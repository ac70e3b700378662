#pragma once
#include "site_host/host.h"

namespace site_host {

// Shows the plug-in's health counters on one line.
void show_health(Host& host);

}  // namespace site_host
