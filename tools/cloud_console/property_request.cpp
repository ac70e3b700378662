/*
 * Builds the JSON text of a property read or write as a json-c tree and serialises it without
 * blanks.
 */
#include "cloud_console/property_request.h"

#include "cloud_console/json.h"

namespace cloud_console {

std::string property_request(const std::string& main_device, const std::string& sub_device,
                             const std::string& signal, const std::string& message_id,
                             const std::string* value) {
  // Only the root is held by a Json: adding a value to an object or array hands over its
  // ownership, so releasing the root frees the whole tree.
  Json request(json_object_new_object());
  json_object* r = request.get();
  json_object_object_add(r, "deviceId", json_object_new_string(main_device.c_str()));
  json_object_object_add(r, "isSubDevice", json_object_new_int(1));
  json_object_object_add(r, "subDeviceId", json_object_new_string(sub_device.c_str()));
  json_object_object_add(r, "requestType", json_object_new_int(1));
  json_object_object_add(r, "messageId", json_object_new_string(message_id.c_str()));
  json_object* properties = json_object_new_array();
  // A read lists the bare signal ID, as in ["s1"]; a write lists an object, as in
  // [{"id":"s1","value":"5"}], with the value as a string even when it is numeric.
  if (value == nullptr) {
    json_object_array_add(properties, json_object_new_string(signal.c_str()));
  } else {
    json_object* p = json_object_new_object();
    json_object_object_add(p, "id", json_object_new_string(signal.c_str()));
    json_object_object_add(p, "value", json_object_new_string(value->c_str()));
    json_object_array_add(properties, p);
  }
  json_object_object_add(r, "properties", properties);
  return json_object_to_json_string_ext(r, JSON_C_TO_STRING_PLAIN);
}

}  // namespace cloud_console
