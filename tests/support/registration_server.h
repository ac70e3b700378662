#pragma once
// The stand-in registration server (tools/registration-server) as a child process on a
// port of 127.0.0.1 that it chose itself, stopped (by its PID) and reaped when the
// object goes.
#include <sys/types.h>

#include <string>
#include <vector>

namespace fsulink::testing {

class RegistrationServer {
 public:
  // args: the server's options (see its --help), --port excluded.
  explicit RegistrationServer(const std::vector<std::string>& args = {});
  ~RegistrationServer();
  RegistrationServer(const RegistrationServer&) = delete;
  RegistrationServer& operator=(const RegistrationServer&) = delete;

  int port() const { return port_; }
  // Stops the server and returns what it printed after its first line.
  std::string stop();

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  int port_ = 0;
  std::string printed_;
};

// A loopback port that accepts no connection: a listener whose backlog is full. A
// connect to it stays unanswered until the listener goes.
class UnansweredPort {
 public:
  UnansweredPort();
  ~UnansweredPort();
  UnansweredPort(const UnansweredPort&) = delete;
  UnansweredPort& operator=(const UnansweredPort&) = delete;

  int port() const { return port_; }

 private:
  int listener_ = -1;
  int filler_ = -1;
  int port_ = 0;
};

}  // namespace fsulink::testing
