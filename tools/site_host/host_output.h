#pragma once
#include <mutex>

namespace site_host {

// The host's own lines, on the descriptor saved before stdout was handed to the plug-in.
// The set-point callback prints from the plug-in's session thread, the main loop from its
// own, so whole lines are written under a lock.
class HostOutput {
 public:
  explicit HostOutput(int fd) : fd_(fd) {}
  HostOutput(const HostOutput&) = delete;
  HostOutput& operator=(const HostOutput&) = delete;

  // One line, stamped with the local time and "host: ".
  void line(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  int fd_;
  std::mutex mutex_;
};

}  // namespace site_host
