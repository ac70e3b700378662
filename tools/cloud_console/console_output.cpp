/*
 * Writes the console's text to standard output through stdio, either as one stamped line or as a
 * ready-made block.
 */
#include "cloud_console/console_output.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace cloud_console {

void say(const char* format, ...) {
  char stamp[16];
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
  std::printf("%s cloud: ", stamp);
  std::va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::putchar('\n');
}

void say_block(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  // The empty test guards back(), which needs at least one character; empty text prints a blank
  // line.
  if (text.empty() || text.back() != '\n') std::putchar('\n');
}

}  // namespace cloud_console
