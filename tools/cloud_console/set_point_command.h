#pragma once
#include <string>

namespace cloud_console {

// A SET_POINT command's JSON: the value for device's signal on the unit fsuid.
std::string set_point_command(const std::string& cmdid, const std::string& fsuid,
                              const std::string& device, const std::string& signal,
                              const std::string& value);

}  // namespace cloud_console
