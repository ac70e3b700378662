#include "mqtt/paho_client.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fsulink.h"
#include "platform/paths.h"

namespace fsulink::mqtt {

namespace {

constexpr const char kTag[] = "Create Mqtt";
// The session is about to connect anew; in-flight messages are not waited for.
constexpr int kDisconnectTimeoutMs = 0;

// Paho's callback type takes MQTTClient_message*; the exported callback takes void*.
int message_arrived(void* context, char* topic, int topic_len, MQTTClient_message* message) {
  return su_mqtt_messageArrived(context, topic, topic_len, message);
}

class PahoClientFactory final : public ClientFactory {
 public:
  std::unique_ptr<MqttClient> create(const std::string& server_uri,
                                     const std::string& client_id) override {
    return PahoClient::create(server_uri, client_id);
  }
};

}  // namespace

bool prepare_persistence_dir(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    SULOG_WRITE(kTag, __LINE__, "persistence dir %s: %s", dir.c_str(), std::strerror(errno));
    return false;
  }
  // /tmp is shared: a planted symlink or somebody else's directory would receive the
  // in-flight messages.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    SULOG_WRITE(kTag, __LINE__, "persistence dir %s is not a private directory", dir.c_str());
    return false;
  }
  return true;
}

std::unique_ptr<PahoClient> PahoClient::create(const std::string& server_uri,
                                               const std::string& client_id) {
  const std::string dir = platform::mqtt_persistence_dir();
  if (!prepare_persistence_dir(dir)) return nullptr;
  MQTTClient handle = nullptr;
  // The default (file) persistence takes its directory as the context.
  int rc = MQTTClient_create(&handle, server_uri.c_str(), client_id.c_str(),
                             MQTTCLIENT_PERSISTENCE_DEFAULT, const_cast<char*>(dir.c_str()));
  if (rc != MQTTCLIENT_SUCCESS || handle == nullptr) {
    SULOG_WRITE(kTag, __LINE__, "MQTTClient_create failed, rc=%d", rc);
    if (handle != nullptr) MQTTClient_destroy(&handle);
    return nullptr;
  }
  return std::unique_ptr<PahoClient>(new PahoClient(handle));
}

PahoClient::~PahoClient() {
  if (handle_ == nullptr) return;
  // Destroying a client that still holds its connection (a refused publish does not
  // break it) leaves the socket open: one descriptor lost per reconnect, and the broker
  // keeps the old session until it notices.
  if (MQTTClient_isConnected(handle_)) MQTTClient_disconnect(handle_, kDisconnectTimeoutMs);
  MQTTClient_destroy(&handle_);
}

int PahoClient::set_callbacks(void* context) {
  return MQTTClient_setCallbacks(handle_, context, su_mqtt_connectionLost, message_arrived,
                                 su_mqtt_deliveryComplete);
}

int PahoClient::connect(const ConnectSettings& settings) {
  MQTTClient_connectOptions options = MQTTClient_connectOptions_initializer;
  options.keepAliveInterval = settings.keep_alive_sec;
  options.cleansession = settings.clean_session ? 1 : 0;
  options.MQTTVersion = MQTTVERSION_DEFAULT;
  options.username = settings.user_name;
  options.password = settings.password;
  return MQTTClient_connect(handle_, &options);
}

int PahoClient::subscribe(const char* topic, int qos) {
  return MQTTClient_subscribe(handle_, topic, qos);
}

ClientFactory& paho_client_factory() {
  static auto* factory = new PahoClientFactory;
  return *factory;
}

}  // namespace fsulink::mqtt
