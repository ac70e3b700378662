/*
 * Plays one fixed MQTT client session against the given broker and stops at the first step that
 * fails. The result names that step: 1 create, 2 callbacks, 3 connect, 4 either subscription, 5
 * publish. A separate check searches the version information of the linked Paho library for
 * OpenSSL.
 */
#include "support/wire_sequence.h"

#include <MQTTClient.h>

#include <cstring>
#include <memory>

#include "fsulink.h"
#include "mqtt/paho_client.h"

namespace fsulink::testing {

namespace {

class QuietEvents final : public mqtt::ClientEvents {
 public:
  void connection_lost() override {}
  void message_arrived(const char*, int, const char*, int) override {}
};

// The frame holds a zero byte, so its length has to come from sizeof, less the terminator: 14
// bytes.
constexpr char kFrame[] = "\x03\x00\x0b{\"k\":\"v\"}xy";

}  // namespace

int run_wire_sequence(const std::string& uri) {
  // Declared before the client, so it is destroyed after it and outlives the callbacks' last use.
  QuietEvents events;
  std::unique_ptr<mqtt::PahoClient> client = mqtt::PahoClient::create(uri, "fsu-wire");
  if (!client) return 1;
  if (client->set_callbacks(events) != 0) return 2;
  mqtt::ConnectSettings settings;
  settings.user_name = "fsu-user";
  settings.password = "pw-Wire-Secret";
  if (client->connect(settings) != 0) return 3;
  if (client->subscribe("$creq", 1) != 0 || client->subscribe("$creq/cmduuid", 1) != 0) return 4;
  if (su_mqtt_publish(client->handle(), 1, "$dp", kFrame, sizeof kFrame - 1) != 0) return 5;
  return 0;  // the client disconnects as it goes
}

bool paho_has_tls() {
  // The array ends with an entry whose name is null.
  for (MQTTClient_nameValue* info = MQTTClient_getVersionInfo(); info->name != nullptr; ++info) {
    if (std::strstr(info->name, "OpenSSL") != nullptr) return true;
  }
  return false;
}

}  // namespace fsulink::testing
