#pragma once
// Text that arrives from outside (the cloud's topics and payloads) is written to the run
// log with its control characters escaped, so that a message cannot begin a forged log
// line or send escape sequences to a terminal that shows the log. Printable text, UTF-8
// and other 8-bit codings included, is kept byte for byte.
#include <string>
#include <string_view>

namespace fsulink::logging {

// "\r", "\n" and "\t" for those three; "\xHH" for the other C0 controls, for DEL and for
// the UTF-8 forms of the C1 controls (U+0080 to U+009F).
std::string log_escaped(std::string_view text);

}  // namespace fsulink::logging
