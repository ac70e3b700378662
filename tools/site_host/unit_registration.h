#pragma once
#include <optional>

#include "site_host/host_options.h"
#include "site_host/host_output.h"

namespace site_host {

// Registers the unit when the options ask (--register): the exit status to end with, or
// nullopt to go on. A registered unit's product ID and device secret become the broker
// user and password the plug-in reads when it starts.
std::optional<int> register_if_asked(const Options& options, HostOutput& output);

}  // namespace site_host
