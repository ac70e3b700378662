#pragma once
#include <string>

namespace cloud_console {

// A fresh version-4 UUID, as the IoT platform gives each command.
std::string random_uuid();

}  // namespace cloud_console
