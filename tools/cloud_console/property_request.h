#pragma once
#include <string>

namespace cloud_console {

// A synchronous ctiot property request for sub_device's signal, addressed as a
// sub-device of main_device: a read when value is null, else a write of *value.
std::string property_request(const std::string& main_device, const std::string& sub_device,
                             const std::string& signal, const std::string& message_id,
                             const std::string* value);

}  // namespace cloud_console
