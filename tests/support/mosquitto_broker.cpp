#include "support/mosquitto_broker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace fsulink::testing {

namespace {

std::string mosquitto_binary() {
  for (const char* p : {"/usr/sbin/mosquitto", "/usr/bin/mosquitto", "/usr/local/sbin/mosquitto"}) {
    if (access(p, X_OK) == 0) return p;
  }
  return "mosquitto";
}

sockaddr_in loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// A socket bound to the port and not listening: a connect there is refused, as with no
// broker at all, and no other test's broker can be handed the port meanwhile (a port
// chosen by the system is never one that is bound). Reuse allowed, so the connections the
// stopped broker closed a moment ago do not keep it from the port.
int hold_port(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr = loopback(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int free_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = loopback(0);
  socklen_t len = sizeof addr;
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                     getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  close(fd);
  if (!bound) throw std::runtime_error("no free loopback port");
  return ntohs(addr.sin_port);
}

bool wait_for_port(int port, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(port);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

MosquittoBroker::MosquittoBroker(bool tcp_nodelay) {
  write_config(tcp_nodelay, nullptr);
  start();
}

MosquittoBroker::MosquittoBroker(const TlsListener& tls) {
  write_config(true, &tls);
  start();
}

void MosquittoBroker::write_config(bool tcp_nodelay, const TlsListener* tls) {
  char tmpl[] = "/tmp/fsulink-broker-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  port_ = free_loopback_port();
  std::ofstream conf(dir_ + "/mosquitto.conf");
  // The TLS listener's settings follow its listener line, so it needs per-listener
  // settings; allow_anonymous then applies to each listener on its own.
  if (tls != nullptr) conf << "per_listener_settings true\n";
  conf << "listener " << port_ << " 127.0.0.1\n"
       << "allow_anonymous true\n";
  if (tls != nullptr) {
    tls_port_ = free_loopback_port();
    conf << "listener " << tls_port_ << " 127.0.0.1\n"
         << "allow_anonymous true\n"
         << "certfile " << tls->cert_file << "\n"
         << "keyfile " << tls->key_file << "\n";
    if (!tls->ca_file.empty()) conf << "cafile " << tls->ca_file << "\n";
    if (tls->require_certificate) conf << "require_certificate true\n";
  }
  // A cloud's broker holds what a subscriber has not taken yet; the stock setting drops
  // QoS 1 messages past 1000 queued for one client, which a flood of commands passes.
  conf << "persistence false\n"
       << "max_queued_messages 0\n"
       << "log_dest none\n"
       << "set_tcp_nodelay " << (tcp_nodelay ? "true" : "false") << "\n";
  // Started as root, Mosquitto would change to its own user, and a change of user clears
  // the parent-death signal that ties it to the test. It serves the loopback only, from
  // the test's own directory, so it runs as the test's user instead.
  if (geteuid() == 0) conf << "user root\n";
}

MosquittoBroker::~MosquittoBroker() {
  stop();
  release_ports();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void MosquittoBroker::start() {
  if (pid_ > 0) return;
  release_ports();
  std::string bin = mosquitto_binary();
  std::string conf = dir_ + "/mosquitto.conf";
  std::vector<char*> argv = {bin.data(), const_cast<char*>("-c"), conf.data(), nullptr};
  const pid_t test = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("cannot start mosquitto");
  if (pid_ == 0) {
    // The broker dies with the test that started it, also when the test crashes, so a
    // crash is reported at once rather than after a time-out with the broker still
    // holding the test runner's output. Only async-signal-safe calls before the exec:
    // the test may have threads.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != test) _exit(127);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (!wait_for_port(port_, 10000) || (tls_port_ != 0 && !wait_for_port(tls_port_, 10000))) {
    stop();
    throw std::runtime_error("mosquitto did not listen");
  }
}

void MosquittoBroker::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  // Stopped, the broker keeps its ports: a test running beside this one that starts a
  // broker of its own must not get them, or this test's client would reach that broker.
  for (int port : {port_, tls_port_}) {
    if (port == 0) continue;
    const int fd = hold_port(port);
    if (fd >= 0) held_.push_back(fd);
  }
}

void MosquittoBroker::release_ports() {
  for (int fd : held_) close(fd);
  held_.clear();
}

}  // namespace fsulink::testing
