#pragma once
#include "site_host/host.h"

namespace site_host {

// Registers the plug-in's set-point callback for host, which must outlive the plug-in's
// threads. The callback applies a set point to the site and reports the new value back.
// Called once.
void take_set_points(Host& host);

}  // namespace site_host
