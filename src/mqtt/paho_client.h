#pragma once
// Paho's synchronous client under RAII: one object per created client handle, destroyed
// (and the handle cleared) with the object.
#include <MQTTClient.h>

#include <memory>
#include <string>

#include "mqtt/mqtt_client.h"

namespace fsulink::mqtt {

class PahoClient final : public MqttClient {
 public:
  // Null, with a run-log entry, when the persistence directory is unusable or the
  // library refuses to create the client.
  static std::unique_ptr<PahoClient> create(const std::string& server_uri,
                                            const std::string& client_id);
  ~PahoClient() override;
  PahoClient(const PahoClient&) = delete;
  PahoClient& operator=(const PahoClient&) = delete;

  void* handle() const override { return handle_; }
  int set_callbacks(void* context) override;
  int connect(const ConnectSettings& settings) override;
  int subscribe(const char* topic, int qos) override;

 private:
  explicit PahoClient(MQTTClient handle) : handle_(handle) {}
  MQTTClient handle_ = nullptr;
};

// The factory the session uses in production.
ClientFactory& paho_client_factory();

// Makes the directory for Paho's in-flight message files (mode 0700); false, logged,
// when it cannot be made or is not a directory of this process's user.
bool prepare_persistence_dir(const std::string& dir);

}  // namespace fsulink::mqtt
