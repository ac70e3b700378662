/*
 * Picks out a socket that some other code in this process opened, by comparing the socket inodes
 * listed before and after. The caller takes socket_inodes first, lets the connect happen, then
 * passes that list to find_new_tcp_socket. The resulting SocketRef pairs the descriptor number
 * with its inode, because a number can be closed and reused at any moment by another thread. The
 * later calls that take a SocketRef compare that inode again before they trust the number.
 */
#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"

namespace fsulink::platform {

namespace {

constexpr const char kFdDir[] = "/proc/self/fd";
constexpr const char kSocketPrefix[] = "socket:[";

struct FdEntry {
  int fd;
  ino_t inode;
};

// The fd numbers that name sockets, with the socket inode each named when it was read.
std::vector<FdEntry> socket_fds() {
  std::vector<FdEntry> out;
  DIR* dir = ::opendir(kFdDir);
  if (dir == nullptr) return out;
  const int own = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    // Skips "." and "..", which are not numbers, and the descriptor that this listing itself has
    // open.
    if (end == e->d_name || *end != '\0' || fd == own) continue;
    char target[64] = {};
    const std::string link = std::string(kFdDir) + "/" + e->d_name;
    // readlink adds no terminator; the zeroed buffer and the byte held back supply it.
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0 || std::strncmp(target, kSocketPrefix, sizeof kSocketPrefix - 1) != 0) continue;
    // For "socket:[4711]" parsing starts after the eight prefix characters and stops at the
    // bracket, giving 4711.
    const unsigned long long inode = std::strtoull(target + sizeof kSocketPrefix - 1, nullptr, 10);
    out.push_back({static_cast<int>(fd), static_cast<ino_t>(inode)});
  }
  ::closedir(dir);
  return out;
}

// Port in host byte order, or -1 when the socket has no connected peer or is neither IPv4 nor
// IPv6.
int peer_port(int fd) {
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return -1;
  if (peer.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in*>(&peer)->sin_port);
  }
  if (peer.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port);
  }
  return -1;
}

bool is_stream(int fd) {
  int type = 0;
  socklen_t len = sizeof type;
  return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_STREAM;
}

bool set_tcp_option(int fd, int option) {
  const int on = 1;
  return ::setsockopt(fd, IPPROTO_TCP, option, &on, sizeof on) == 0;
}

}  // namespace

std::vector<ino_t> socket_inodes() {
  std::vector<ino_t> inodes;
  for (const FdEntry& e : socket_fds()) inodes.push_back(e.inode);
  std::sort(inodes.begin(), inodes.end());
  return inodes;
}

std::optional<SocketRef> find_new_tcp_socket(const std::vector<ino_t>& before, int wanted_port) {
  std::optional<SocketRef> found;
  for (const FdEntry& e : socket_fds()) {
    // The binary search relies on before being sorted, as socket_inodes returns it.
    if (std::binary_search(before.begin(), before.end(), e.inode)) continue;
    // A duplicate of our own keeps the number from naming something else while it is
    // examined; the inode shows it is still the socket that was listed.
    UniqueFd own(::fcntl(e.fd, F_DUPFD_CLOEXEC, 0));
    struct stat st {};
    if (!own.valid() || ::fstat(own.get(), &st) != 0 || st.st_ino != e.inode) continue;
    if (!is_stream(own.get()) || peer_port(own.get()) != wanted_port) continue;
    if (found) return std::nullopt;  // two candidates: neither is certain
    // Keeps the listed number, not the duplicate's, which closes at the end of this turn.
    found = SocketRef{e.fd, e.inode};
  }
  return found;
}

bool still_refers_to(const SocketRef& ref) {
  struct stat st {};
  return ref.fd >= 0 && ::fstat(ref.fd, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == ref.inode;
}

bool set_tcp_nodelay(const SocketRef& ref) {
  // The check and the option both go through the duplicate, so a close and reuse of ref.fd in
  // between cannot redirect the option to another socket.
  UniqueFd own(::fcntl(ref.fd, F_DUPFD_CLOEXEC, 0));
  struct stat st {};
  if (!own.valid() || ::fstat(own.get(), &st) != 0 || st.st_ino != ref.inode) return false;
  return set_tcp_option(own.get(), TCP_NODELAY);
}

bool set_tcp_quickack(int fd) { return set_tcp_option(fd, TCP_QUICKACK); }

}  // namespace fsulink::platform
