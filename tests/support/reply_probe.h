#pragma once
// Reading back what a reply or acknowledgment carried, and what it did to the flags.
#include <json-c/json.h>

#include <cstdint>
#include <string>

#include "messages/json_ptr.h"
#include "registry/registry.h"

namespace fsulink::testing {

// The flag word of a signal; all bits set when the device or the signal is unknown.
inline uint32_t flags_of(const char* dev, const char* sig) {
  registry::Lock lock;
  DevListNode* d = registry::find_device_locked(dev);
  SignalListNode* s = d != nullptr ? registry::find_signal_locked(d, sig) : nullptr;
  return s != nullptr ? registry::flags_locked(s) : 0xffffffffu;
}

inline messages::JsonPtr parse(const std::string& text) {
  return messages::JsonPtr(json_tokener_parse(text.c_str()));
}

// A member as text, "<absent>" when it is missing.
inline std::string str(json_object* obj, const char* key) {
  json_object* v = nullptr;
  return json_object_object_get_ex(obj, key, &v) ? json_object_get_string(v) : "<absent>";
}

inline int64_t num(json_object* obj, const char* key) {
  json_object* v = nullptr;
  json_object_object_get_ex(obj, key, &v);
  return json_object_get_int64(v);
}

}  // namespace fsulink::testing
