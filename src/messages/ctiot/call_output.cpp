/*
 * Turns each printf-style call into finished text at once, so the format arguments need not
 * outlive it, and replays the texts later in order.
 */
#include "messages/ctiot/call_output.h"

#include <cstdarg>
#include <cstdio>

#include "messages/log_entries.h"

namespace fsulink::messages::ctiot {

void CallOutput::line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  items_.push_back({nullptr, 0, formatted(format, args)});
  va_end(args);
}

void CallOutput::entry(const char* tag, int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  items_.push_back({tag, line, formatted(format, args)});
  va_end(args);
}

void CallOutput::flush() {
  for (const Item& item : items_) {
    if (item.tag == nullptr) {
      std::fwrite(item.text.data(), 1, item.text.size(), stdout);
    } else {
      // Passed as an argument, so a percent sign in the finished text is not formatted a second
      // time.
      SULOG_WRITE(item.tag, item.line, "%s", item.text.c_str());
    }
  }
  items_.clear();
}

}  // namespace fsulink::messages::ctiot
