/*
 * Starts the registration server as a child process and learns its port from the first line it
 * prints. The pipe stays open afterwards, and stop() ends the child, then drains what is left in
 * it. A second helper provides a port on which connects hang, by filling a listener's backlog with
 * a connection of its own.
 */
#include "support/registration_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace fsulink::testing {

namespace {

// The port's digits follow this text directly, so it serves both to recognise the line and to find
// the number.
constexpr char kListening[] = "registration: listening on 127.0.0.1:";
constexpr int kStartWaitMs = 10000;

// Reads from fd until a whole first line is in or the wait ends; the rest stays in out.
std::string first_line(int fd, std::string& rest) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartWaitMs);
  std::string got;
  while (got.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char chunk[512];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(chunk, static_cast<size_t>(n));
  }
  const size_t eol = got.find('\n');
  // Without a line end, whatever came is returned, and the constructor puts it in its error text.
  if (eol == std::string::npos) return got;
  // One read may bring more than the first line; the surplus is kept so that stop() can return it.
  rest = got.substr(eol + 1);
  return got.substr(0, eol);
}

sockaddr_in loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

}  // namespace

RegistrationServer::RegistrationServer(const std::vector<std::string>& args) {
  std::vector<std::string> all;
  // Split at white space, so the setting can hold a program and its options. With no words in it,
  // the server itself becomes argv[0].
  std::istringstream emulator(FSULINK_TEST_EMULATOR);
  for (std::string word; emulator >> word;) all.push_back(word);
  all.insert(all.end(), {FSULINK_REGISTRATION_SERVER, "--port", "0"});
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(all.size() + 1);
  // These pointers lead into the strings of all, which must not change until the spawn is done.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  // Both ends close by themselves in the child at exec; the copy made on descriptor 1 does not
  // carry the flag and stays open.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  const int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  output_ = fds[0];
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start registration-server");
  }
  const std::string line = first_line(output_, printed_);
  if (line.rfind(kListening, 0) != 0) {
    // The destructor will not run after the throw, so the child is ended and the pipe closed here.
    stop();
    throw std::runtime_error("registration-server did not listen: " + line);
  }
  port_ = static_cast<int>(std::strtol(line.c_str() + sizeof kListening - 1, nullptr, 10));
}

RegistrationServer::~RegistrationServer() { stop(); }

// May be called again, as the destructor does: the PID and the descriptor are set to -1 once dealt
// with, and later calls return the same text.
std::string RegistrationServer::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  if (output_ >= 0) {
    char chunk[4096];
    ssize_t n = 0;
    while ((n = read(output_, chunk, sizeof chunk)) > 0)
      printed_.append(chunk, static_cast<size_t>(n));
    close(output_);
    output_ = -1;
  }
  return printed_;
}

UnansweredPort::UnansweredPort() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = loopback(0);
  // A backlog of 0 holds one connection that is never accepted; once the filler sits
  // in it, Linux drops every further SYN, so connects stay unanswered.
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener_, 0) != 0) {
    throw std::runtime_error("cannot listen");
  }
  socklen_t len = sizeof addr;
  // The bind asked for port 0, so the number the system chose has to be read back.
  getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Succeeds without an accept, because the kernel completes the handshake for a queued
  // connection.
  if (filler_ < 0 || connect(filler_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    throw std::runtime_error("cannot fill the backlog");
  }
}

UnansweredPort::~UnansweredPort() {
  if (filler_ >= 0) close(filler_);
  if (listener_ >= 0) close(listener_);
}

}  // namespace fsulink::testing
