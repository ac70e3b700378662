#include "site_host/stdout_handover.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace site_host {

namespace {

// Saves the current stdout for the host and points descriptor 1 at path.
std::optional<int> hand_stdout_to_plugin(const std::string& path) {
  int own = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (own < 0) return std::nullopt;
  int file = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (file < 0 || dup2(file, STDOUT_FILENO) < 0) {
    if (file >= 0) close(file);
    close(own);
    return std::nullopt;
  }
  close(file);
  return own;
}

}  // namespace

std::unique_ptr<HostOutput> open_host_output(const std::string& plugin_output) {
  std::optional<int> own_fd = hand_stdout_to_plugin(plugin_output);
  if (!own_fd) {
    std::fprintf(stderr, "site-host: cannot open %s: %s\n", plugin_output.c_str(),
                 std::strerror(errno));
    return nullptr;
  }
  return std::make_unique<HostOutput>(*own_fd);
}

}  // namespace site_host
