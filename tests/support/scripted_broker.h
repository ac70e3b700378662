#pragma once
// A broker in a few lines of MQTT 3.1.1 on a free loopback port, for the cases a real
// broker will not play: it answers CONNECT, SUBSCRIBE and PINGREQ, acknowledges the
// client's QoS 1 messages unless told to withhold the PUBACKs, sends messages to the
// client, and drops the link on demand. One client at a time; a new connection replaces
// the old. Stopped and joined by the destructor.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"

namespace fsulink::testing {

struct BrokerMessage {
  std::string topic;
  std::string payload;
  int qos = 0;
};

class ScriptedBroker {
 public:
  ScriptedBroker();
  ~ScriptedBroker();
  ScriptedBroker(const ScriptedBroker&) = delete;
  ScriptedBroker& operator=(const ScriptedBroker&) = delete;

  std::string uri() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
  // While on, PUBLISH packets are recorded but get no PUBACK; pings are still answered.
  void withhold_pubacks(bool on) { withhold_ = on; }
  // Sends a PUBLISH to the connected client; false when none is connected.
  bool send(const std::string& topic, const std::string& payload, int qos = 1);
  // Closes the client's connection at once.
  void drop_client();
  // What the client published, in order (across its connections).
  std::vector<BrokerMessage> received();
  // Waits until at least count messages on topics beginning with prefix were received.
  bool wait_received(const std::string& prefix, size_t count, std::chrono::milliseconds timeout);
  // Waits until the count-th CONNECT was answered.
  bool wait_connects(int count, std::chrono::milliseconds timeout);
  int connects();

 private:
  void run();
  void accept_client();
  bool read_client();
  void handle(uint8_t type_byte, const std::string& body);
  void write_client(const std::string& packet);

  platform::UniqueFd listener_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> withhold_{false};
  std::mutex mutex_;  // the client socket's writes, and everything below
  std::condition_variable changed_;
  platform::UniqueFd client_;
  std::string inbound_;
  std::vector<BrokerMessage> received_;
  int connects_ = 0;
  uint16_t next_id_ = 1;
  std::thread thread_;
};

}  // namespace fsulink::testing
