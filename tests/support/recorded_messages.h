#pragma once
// What message builders handed to the publish function, recorded in order, and small
// readers for checking JSON texts member by member.
#include <json-c/json.h>

#include <string>
#include <vector>

#include "fsulink.h"

namespace fsulink::testing {

struct Published {
  MQTT_OPTIONS* session = nullptr;
  int* state = nullptr;
  int qos = 0;
  std::string topic;
  std::string payload;  // exactly the bytes handed over, zero bytes included
};

inline std::vector<Published>& published() {
  static auto* list = new std::vector<Published>;
  return *list;
}

// A publish function of type su_mqtt_publish_fn that records every call and succeeds.
inline int record_publish(MQTT_OPTIONS* session, int* state, int qos, const char* topic,
                          const char* payload, int length) {
  published().push_back({session, state, qos, topic != nullptr ? topic : "",
                         std::string(payload, static_cast<size_t>(length))});
  return 0;
}

// The member names of a JSON object in the order in which they appear.
inline std::vector<std::string> keys_of(json_object* obj) {
  std::vector<std::string> keys;
  json_object_object_foreach(obj, key, value) {
    (void)value;
    keys.emplace_back(key);
  }
  return keys;
}

}  // namespace fsulink::testing
