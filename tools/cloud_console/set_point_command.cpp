/*
 * Builds a SET_POINT command as a json-c tree and returns it as compact text.
 */
#include "cloud_console/set_point_command.h"

#include "cloud_console/json.h"

namespace cloud_console {

std::string set_point_command(const std::string& cmdid, const std::string& fsuid,
                              const std::string& device, const std::string& signal,
                              const std::string& value) {
  // The command owns what is added to it, so body, items and item need no release of their own.
  Json command(json_object_new_object());
  json_object_object_add(command.get(), "msgid", json_object_new_string("SET_POINT"));
  json_object_object_add(command.get(), "cmdid", json_object_new_string(cmdid.c_str()));
  json_object* body = json_object_new_object();
  json_object_object_add(body, "fsuid", json_object_new_string(fsuid.c_str()));
  json_object_object_add(body, "Devid", json_object_new_string(device.c_str()));
  // "tsemaphore" is an array even for this single signal: [{"id":"s1","setupval":"5"}], with the
  // value sent as a string.
  json_object* items = json_object_new_array();
  json_object* item = json_object_new_object();
  json_object_object_add(item, "id", json_object_new_string(signal.c_str()));
  json_object_object_add(item, "setupval", json_object_new_string(value.c_str()));
  json_object_array_add(items, item);
  json_object_object_add(body, "tsemaphore", items);
  json_object_object_add(command.get(), "json", body);
  // The text belongs to the command object; building the returned string copies it before the
  // object is released.
  return json_object_to_json_string_ext(command.get(), JSON_C_TO_STRING_PLAIN);
}

}  // namespace cloud_console
