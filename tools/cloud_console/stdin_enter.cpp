/*
 * Checks stdin for a finished line without blocking the caller's loop.
 */
#include "cloud_console/stdin_enter.h"

#include <poll.h>
#include <unistd.h>

#include <cstring>

namespace cloud_console {

bool enter_pressed(bool& read_stdin) {
  if (!read_stdin) return false;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  char buffer[256];
  // One read covers one call, so several lines waiting together count as a single Enter.
  ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
  if (n <= 0) {
    // At end of input stdin stays ready, so further polling would be pointless.
    read_stdin = false;
    return false;
  }
  return std::memchr(buffer, '\n', static_cast<size_t>(n)) != nullptr;
}

}  // namespace cloud_console
