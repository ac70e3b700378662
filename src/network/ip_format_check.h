#pragma once
// Whether a text is a dotted IPv4 address a connection may use as it is (IP_FORMAT_CHECK).

namespace fsulink::network {

// 0 for a usable address; else the first failed test's code, tested in this order: -1 no
// text, -2 not 7 to 15 characters, -3 not four numbers separated by points, -4
// "0.0.0.0", -5 "255.255.255.255", -6 a number outside 0 to 255.
int ip_format_code(const char* text);

}  // namespace fsulink::network
