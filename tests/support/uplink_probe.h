#pragma once
// For the ctiot uplink tests: a publish function whose results a test scripts, the new
// marker of a signal, and the published texts parsed.
#include <json-c/json.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "fsulink.h"
#include "messages/json_ptr.h"
#include "registry/registry.h"
#include "support/recorded_messages.h"

namespace fsulink::testing {

// Results the scripted publish function returns, one per call; 0 once they run out.
inline std::deque<int>& scripted_results() {
  static auto* results = new std::deque<int>;
  return *results;
}

// Records every call like record_publish, then returns the next scripted result.
inline int scripted_publish(MQTT_OPTIONS* session, int* state, int qos, const char* topic,
                            const char* payload, int length) {
  record_publish(session, state, qos, topic, payload, length);
  if (scripted_results().empty()) return 0;
  int rc = scripted_results().front();
  scripted_results().pop_front();
  return rc;
}

// 1 or 0; -1 when the device or the signal is unknown.
inline int new_marker_of(const char* dev, const char* sig) {
  registry::Lock lock;
  DevListNode* d = registry::find_device_locked(dev);
  SignalListNode* s = d != nullptr ? registry::find_signal_locked(d, sig) : nullptr;
  return s != nullptr ? s->new_marker : -1;
}

inline messages::JsonPtr parsed(const std::string& text) {
  return messages::JsonPtr(json_tokener_parse(text.c_str()));
}

inline json_object* get(json_object* obj, const char* key) {
  json_object* v = nullptr;
  return json_object_object_get_ex(obj, key, &v) ? v : nullptr;
}

// The "id" members of an array of objects, in order.
inline std::vector<std::string> ids_of(json_object* array) {
  std::vector<std::string> ids;
  for (size_t i = 0; i < json_object_array_length(array); ++i) {
    ids.emplace_back(json_object_get_string(get(json_object_array_get_idx(array, i), "id")));
  }
  return ids;
}

}  // namespace fsulink::testing
