#pragma once
#include <vector>

#include "site_host/host_options.h"
#include "site_host/host_output.h"
#include "site_host/plugin.h"
#include "site_host/reading.h"
#include "site_host/site.h"

namespace site_host {

// What the host is: the plug-in it loaded, the site it feeds and its own output.
struct Host {
  Plugin plugin;
  Site site;
  HostOutput& output;
};

// The host with its site fed once, its attributes given and the set-point callback
// registered. Never destroyed, like the output: the callback finds it until the end.
Host* make_host(const Options& options, const Plugin& plugin, HostOutput& output);

// Every signal's value at tick, handed to the plug-in; the readings handed.
std::vector<Reading> feed(Host& host, long tick);

}  // namespace site_host
