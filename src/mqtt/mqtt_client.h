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
};

class ClientFactory {
 public:
  virtual ~ClientFactory() = default;
  // A new client for the broker, or null when the library refused to create one.
  virtual std::unique_ptr<MqttClient> create(const std::string& server_uri,
                                             const std::string& client_id) = 0;
};

}  // namespace fsulink::mqtt
