/*
 * Turns a property reply into one line of text, taking the access from the topic and the outcome
 * from the JSON.
 */
#include "cloud_console/property_reply.h"

#include "cloud_console/json.h"

namespace cloud_console {

const char* reply_access(const std::string& topic) {
  return topic.find("/property/write/") != std::string::npos ? "write" : "read";
}

std::string property_outcome(json_object* reply) {
  json_object* success = nullptr;
  json_object_object_get_ex(reply, "success", &success);
  // A missing "success" leaves the pointer null, which json-c reads as 0, so it counts as failed.
  std::string outcome = json_object_get_int(success) == 1 ? "success" : "failed";
  json_object* err = nullptr;
  if (json_object_object_get_ex(reply, "errCode", &err)) {
    outcome += " (errCode " + std::to_string(json_object_get_int(err)) + ")";
  }
  json_object* properties = nullptr;
  json_object_object_get_ex(reply, "properties", &properties);
  if (!json_object_is_type(properties, json_type_array)) return outcome;
  for (size_t i = 0; i < json_object_array_length(properties); ++i) {
    json_object* p = json_object_array_get_idx(properties, i);
    // Two properties read as "success: a = 1, b = 2"; an ID or value that is not a string shows as
    // "?".
    outcome += std::string(i == 0 ? ": " : ", ") + or_unknown(member_text(p, "id")) + " = " +
               or_unknown(member_text(p, "value"));
  }
  return outcome;
}

}  // namespace cloud_console
