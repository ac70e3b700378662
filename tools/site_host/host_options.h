#pragma once
#include <cstddef>
#include <optional>
#include <string>

namespace site_host {

// The host's command line.
struct Options {
  std::string library;  // default: the one of the build tree this program lies in
  std::string plugin_output = "/dev/null";
  std::string ac_monitor_topic;  // empty: the ordinary site, no AC-monitor report
  std::string register_at;
  std::string register_id;
  bool ctiot_uplinks = false;
  long health_every = 0;  // 0: the counters only on SIGUSR1
  size_t signals = 0;     // 0: the site as it is
};

// The options of argv; nullopt when one is unknown or its value is bad.
std::optional<Options> parse_options(int argc, char** argv);

// The usage text, on standard error.
void print_usage();

}  // namespace site_host
