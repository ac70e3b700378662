#pragma once
// The plug-in's functions and records are found by name in the loaded library, as a
// unit's host finds them: no link-time dependency on it.
#include <dlfcn.h>

#include "site_host/host_output.h"

namespace site_host {

// Sets out to the library's symbol name; false, and a line saying why, when it has none.
template <typename Fn>
bool resolve(void* library, const char* name, Fn& out, HostOutput& output) {
  dlerror();
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) {
    const char* why = dlerror();
    output.line("the library has no %s (%s)", name, why != nullptr ? why : "null symbol");
    return false;
  }
  out = reinterpret_cast<Fn>(symbol);
  return true;
}

}  // namespace site_host
