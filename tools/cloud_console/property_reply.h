#pragma once
#include <json-c/json.h>

#include <string>

namespace cloud_console {

// "write" when the reply came on a write's reply topic, else "read".
const char* reply_access(const std::string& topic);

// "success" or "failed", the error code if any, then ": id = value, ..." of the reply.
std::string property_outcome(json_object* reply);

}  // namespace cloud_console
