#include "site_host/status_display.h"

#include <cctype>
#include <cstring>
#include <utility>

namespace site_host {

namespace {

constexpr int kStatusBufferBytes = 1024;  // always holds the whole status text

// The digits that follow the text before (or come just before the text after, when
// before is null) blanked to "#", at their first place in text.
void blank_counter(std::string& text, const char* before, const char* after) {
  const auto digit = [&text](size_t i) {
    return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0;
  };
  const size_t at = text.find(before != nullptr ? before : after);
  if (at == std::string::npos) return;
  size_t begin = before != nullptr ? at + std::strlen(before) : at;
  size_t end = begin;
  if (before != nullptr) {
    while (digit(end)) ++end;
  } else {
    while (begin > 0 && digit(begin - 1)) --begin;
  }
  text.replace(begin, end - begin, "#");
}

}  // namespace

std::string status_shape(std::string text) {
  blank_counter(text, "Wait ", nullptr);
  blank_counter(text, "倒计时 ", nullptr);
  blank_counter(text, nullptr, "秒前");
  return text;
}

void show_status(Host& host, std::optional<std::string>& last_shape) {
  char text[kStatusBufferBytes];
  host.plugin.web_log(text, sizeof text);
  text[sizeof text - 1] = '\0';
  std::string shape = status_shape(text);
  if (last_shape == shape) return;
  last_shape = std::move(shape);
  host.output.line("status: %s", text[0] != '\0' ? text : "(empty)");
}

}  // namespace site_host
