#pragma once
// One plain session's client side, from the connect to the disconnect, through the
// plug-in's own Paho client: run by a test (linked with Paho's TLS build, as the plug-in
// is) and by a probe program linked with the plain build, so their wire bytes compare.
#include <string>

namespace fsulink::testing {

// Connects to uri with fixed settings, subscribes to the command topics, publishes one
// QoS 1 frame and disconnects. 0 when every step succeeded, else the step's number.
int run_wire_sequence(const std::string& uri);

// True when the Paho library in this process is its TLS build.
bool paho_has_tls();

}  // namespace fsulink::testing
