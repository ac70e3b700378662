#pragma once
#include <string>
#include <vector>

#include "site_host/signal_samples.h"

namespace site_host {

struct Signal {
  std::string id;
  std::string what;
  int type;
  int kind;
  // Empty for a setting: its value changes only through a set point.
  Sample sample;
  std::string value;
};

// A piece of equipment of the site, with its signals.
struct Device {
  std::string id;
  std::string product;
  std::string name;
  std::vector<Signal> signals;
};

}  // namespace site_host
