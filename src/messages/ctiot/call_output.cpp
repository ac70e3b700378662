#include "messages/ctiot/call_output.h"

#include <cstdarg>
#include <cstdio>

namespace fsulink::messages::ctiot {

namespace {

std::string formatted(const char* format, va_list args) {
  char small[256];
  va_list again;
  va_copy(again, args);
  const int needed = std::vsnprintf(small, sizeof small, format, args);
  std::string text;
  if (needed >= 0 && static_cast<size_t>(needed) < sizeof small) {
    text.assign(small, static_cast<size_t>(needed));
  } else if (needed > 0) {
    text.resize(static_cast<size_t>(needed) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(needed));
  }
  va_end(again);
  return text;
}

}  // namespace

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
      SULOG_WRITE(item.tag, item.line, "%s", item.text.c_str());
    }
  }
  items_.clear();
}

}  // namespace fsulink::messages::ctiot
