#pragma once
// The console's lines on standard output, fully buffered by main and flushed once per
// message handled, so a decoded frame is not torn by the site host's lines.
#include <string>

namespace cloud_console {

// One line, stamped with the local time and "cloud: ".
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A block of text as it is, ending in a line break.
void say_block(const std::string& text);

}  // namespace cloud_console
