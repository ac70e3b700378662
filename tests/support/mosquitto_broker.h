#pragma once
// A real Mosquitto broker on a free loopback port, for the tests that need the network.
// It is started by the constructor and stopped (and reaped) by the destructor; stop()
// and start() restart it on the same port. The broker is killed when the thread that
// started it ends (the test's main thread), so a crashed test leaves no broker behind.
#include <sys/types.h>

#include <string>
#include <vector>

namespace fsulink::testing {

// A second listener that speaks TLS with this certificate (and asks for no client
// certificate unless ca_file is set and require_certificate is on).
struct TlsListener {
  std::string cert_file;
  std::string key_file;
  std::string ca_file;
  bool require_certificate = false;
};

class MosquittoBroker {
 public:
  // With tcp_nodelay the broker sends each message at once rather than holding it behind
  // an unacknowledged one (a cloud's broker should; the stock setting is off).
  explicit MosquittoBroker(bool tcp_nodelay = true);
  // A plain listener (port(), uri()) and a TLS one (tls_port()) on the same broker, so
  // a test's cloud side can watch what a TLS client sends.
  explicit MosquittoBroker(const TlsListener& tls);
  ~MosquittoBroker();
  MosquittoBroker(const MosquittoBroker&) = delete;
  MosquittoBroker& operator=(const MosquittoBroker&) = delete;

  int port() const { return port_; }
  int tls_port() const { return tls_port_; }
  std::string uri() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
  void start();
  void stop();
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  void write_config(bool tcp_nodelay, const TlsListener* tls);
  void release_ports();

  std::string dir_;
  int port_ = 0;
  int tls_port_ = 0;
  pid_t pid_ = -1;
  std::vector<int> held_;  // sockets holding the ports while the broker is stopped
};

// A TCP port on 127.0.0.1 that was free a moment ago.
int free_loopback_port();
// True once something accepts TCP connections on 127.0.0.1:port (polls up to timeout_ms).
bool wait_for_port(int port, int timeout_ms);

}  // namespace fsulink::testing
