#pragma once
#include <string>
#include <string_view>

#include "cloud_console/broker_link.h"
#include "cloud_console/console_options.h"
#include "cloud_console/property_requests.h"
#include "cloud_console/set_point_commands.h"

namespace cloud_console {

// The cloud's side of a site: what it subscribes to, each message it receives decoded by
// its family, and the commands and requests it sends once the unit is online.
class Console {
 public:
  explicit Console(Options options);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Creates the MQTT client; false when it cannot.
  bool create() { return link_.create(); }

  bool connected() const { return link_.connected(); }

  // Connects and subscribes, and says what goes where; false when the broker is not
  // there.
  bool connect();

  // Waits a short while for one message and handles it; false when the connection is
  // gone.
  bool receive_one();

  // Sends what is due: a command at once when Enter was pressed, otherwise the command
  // and the property requests whose time has come; then forgets the unanswered ones.
  void tick(bool enter_pressed);

 private:
  void subscribe_ac_monitor();
  void subscribe_ctiot();
  void handle(const std::string& topic, std::string_view payload);
  void handle_upload(std::string_view payload);
  void handle_ack(const std::string& uuid, std::string_view payload);
  void handle_ctiot(const std::string& topic, std::string_view payload);

  Options options_;
  BrokerLink link_;
  SetPointCommands commands_;
  PropertyRequests property_requests_;
  bool seen_upload_ = false;
};

}  // namespace cloud_console
