#pragma once
// The plug-in prints every run-log entry on standard output. So that the host's own lines
// stay readable, the host keeps a private copy of its standard output for them and points
// descriptor 1 (the plug-in's stdout) at a file, /dev/null by default.
#include <memory>
#include <string>

#include "site_host/host_output.h"

namespace site_host {

// The host's own output, on a copy of stdout kept before descriptor 1 goes to the plug-in;
// null when the plug-in's output file cannot be opened. Once the host holds it, it is
// never destroyed: the plug-in may still call back while the process exits.
std::unique_ptr<HostOutput> open_host_output(const std::string& plugin_output);

}  // namespace site_host
