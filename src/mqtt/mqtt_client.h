#pragma once
// The session's view of one broker connection, so that the state machine can be driven
// by Paho in production and by a scripted client in unit tests. A client is destroyed
// with its owner; the raw handle it hands out is what the publish function uses and is
// valid only while the client lives.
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

class MqttClient {
 public:
  virtual ~MqttClient() = default;
  // The library's handle, as stored in the session record's client field.
  virtual void* handle() const = 0;
  // Registers the session callbacks with context as their context; the library's code.
  virtual int set_callbacks(void* context) = 0;
  virtual int connect(const ConnectSettings& settings) = 0;
  virtual int subscribe(const char* topic, int qos) = 0;
};

class ClientFactory {
 public:
  virtual ~ClientFactory() = default;
  // A new client for the broker, or null when the library refused to create one.
  virtual std::unique_ptr<MqttClient> create(const std::string& server_uri,
                                             const std::string& client_id) = 0;
};

}  // namespace fsulink::mqtt
