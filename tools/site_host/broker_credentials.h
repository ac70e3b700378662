#pragma once
#include <string>

namespace site_host {

// The parameter file the plug-in reads at its start, under FSULINK_ROOT as the plug-in
// places it.
std::string parameter_file();

// Replaces the MQTT user and password in the parameter file at path; false when it
// cannot.
bool store_broker_credentials(const std::string& path, const char* user, const char* password);

}  // namespace site_host
