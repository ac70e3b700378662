#pragma once
// The session's view of one broker connection, so that the state machine and the
// publish function can be driven by Paho in production and by a scripted client in unit
// tests. Every call to the broker goes through it: connect, subscribe and publish. A
// client is destroyed with its owner; the raw handle it hands out is only shown (the
// session record's client field and its log entry) and valid while the client lives.
#include <memory>
#include <string>

namespace fsulink::mqtt {

// Connect settings that the session prepares once; the texts live in the session record.
struct ConnectSettings {
  int keep_alive_sec = 20;
  // How long a publish may wait for the broker to free an in-flight slot, and how long
  // messages may stay unacknowledged with no PUBACK at all, before the link counts as
  // broken; 0 for one and a half keep-alive intervals.
  int broker_wait_ms = 0;
  bool clean_session = true;
  const char* user_name = "";
  const char* password = "";
};

// What a client reports, on the library's own thread. Implementations store or copy what
// they are given and return at once: they never wait for a plug-in lock and never publish
// (a publish from that thread can wait for an acknowledgment only that thread can read).
class ClientEvents {
 public:
  virtual void connection_lost() = 0;
  // The texts are valid during the call only; payload has no terminator.
  virtual void message_arrived(const char* topic, int topic_length, const char* payload,
                               int length) = 0;
  // The broker acknowledged the message published with this token (its PUBACK).
  virtual void delivery_complete(int /*token*/) {}

 protected:
  ~ClientEvents() = default;
};

class MqttClient {
 public:
  virtual ~MqttClient() = default;
  // The library's handle, as stored in the session record's client field.
  virtual void* handle() const = 0;
  // Sends the client's events to events (which outlives the client); the library's code.
  virtual int set_callbacks(ClientEvents& events) = 0;
  virtual int connect(const ConnectSettings& settings) = 0;
  virtual int subscribe(const char* topic, int qos) = 0;
  // After a refused connect: why, as a status text, when the client knows more than the
  // library's code tells (a TLS check that failed); empty otherwise.
  virtual std::string refusal() const { return {}; }
  // Publishes with retained flag 0 and returns without waiting for the delivery: 0 when
  // the library took the message, else its code. Never called on the library's thread.
  virtual int publish(const char* topic, const char* payload, int length, int qos) = 0;
  // The same, and token receives what delivery_complete will report for the message once
  // the broker has it; 0 when no acknowledgment will come (QoS 0, or a client that does
  // not track its deliveries): the message is then as good as delivered once taken.
  virtual int publish_tracked(const char* topic, const char* payload, int length, int qos,
                              int* token) {
    *token = 0;
    return publish(topic, payload, length, qos);
  }
  // True when messages wait for their PUBACK and none came for longer than the broker
  // wait: a broker that answers pings but acknowledges nothing holds the link dead.
  virtual bool stalled() const { return false; }
};

class ClientFactory {
 public:
  virtual ~ClientFactory() = default;
  // A new client for the broker, or null when the library refused to create one.
  virtual std::unique_ptr<MqttClient> create(const std::string& server_uri,
                                             const std::string& client_id) = 0;
};

}  // namespace fsulink::mqtt
