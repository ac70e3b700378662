#pragma once
#include <optional>
#include <string>

#include "fsulink.h"
#include "site_host/host_output.h"

namespace site_host {

// The plug-in's interface, resolved at run time.
struct Plugin {
  int (*set_call_proc)(SU_SET_AODO_PROC) = nullptr;
  void (*update_signal)(const char*, const char*, int, int, const char*) = nullptr;
  void (*update_attribute)(const char*, const char*, const char*, const char*) = nullptr;
  int (*web_log)(char*, int) = nullptr;
  int (*health)(char*, int) = nullptr;
  void (*start)() = nullptr;
};

// Loads the library at path (never closed: the plug-in's threads run until the process
// ends) and resolves its interface; nullopt, said on output, when it cannot.
std::optional<Plugin> load_plugin(const std::string& path, HostOutput& output);

}  // namespace site_host
