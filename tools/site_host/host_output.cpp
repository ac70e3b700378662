#include "site_host/host_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

namespace site_host {

void HostOutput::line(const char* format, ...) {
  char stamp[16];
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);

  std::va_list args;
  va_start(args, format);
  std::va_list copy;
  va_copy(copy, args);
  int body = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text = std::string(stamp) + " host: ";
  size_t head = text.size();
  text.resize(head + static_cast<size_t>(body > 0 ? body : 0) + 1);
  std::vsnprintf(&text[head], text.size() - head, format, args);
  va_end(args);
  text.back() = '\n';

  std::lock_guard<std::mutex> hold(mutex_);
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace site_host
