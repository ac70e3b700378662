#pragma once
// A TCP proxy on loopback that holds back what the client sends (the unit's uplink) for a
// fixed delay before passing it on, as a slow cellular link does. What comes back from the
// server passes at once. Memory is bounded: a direction with more than its bound held
// stops being read until it drains. Stopped and joined by the destructor.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "platform/files.h"

namespace fsulink::testing {

class DelayProxy {
 public:
  DelayProxy(int target_port, std::chrono::milliseconds uplink_delay);
  ~DelayProxy();
  DelayProxy(const DelayProxy&) = delete;
  DelayProxy& operator=(const DelayProxy&) = delete;

  int port() const { return port_; }
  std::string uri() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
  // Everything the clients have sent so far, in the order read.
  std::string uplink_bytes();

 private:
  void run();

  int target_port_;
  std::chrono::milliseconds delay_;
  platform::UniqueFd listener_;
  platform::UniqueFd wake_read_;
  platform::UniqueFd wake_write_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex uplink_mutex_;
  std::string uplink_;
  std::thread thread_;
};

}  // namespace fsulink::testing
