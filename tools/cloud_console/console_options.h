#pragma once
#include <optional>
#include <string>
#include <vector>

namespace cloud_console {

// The console's command line.
struct Options {
  std::string broker;
  std::string fsuid;
  std::string device;
  std::string signal;
  std::vector<std::string> values{"26.0", "27.5", "29.0", "30.5"};
  int period_sec = 20;
  bool read_stdin = true;
  bool random_uuid = false;
  std::string client_id = "fsulink-cloud-console";
  std::string ac_monitor_topic;
  std::string main_device;  // empty: no property requests
  int property_period_sec = 60;
};

// The options of argv; nullopt when one is unknown, a value is bad or a required one is
// missing.
std::optional<Options> parse_options(int argc, char** argv);

// The usage text, on standard error.
void print_usage();

}  // namespace cloud_console
