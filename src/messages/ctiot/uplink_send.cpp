/*
 * Serialises a built message, echoes it on standard output and hands it to the publish target. The
 * text is a view into msg, so msg must stay alive and unchanged until send returns.
 */
#include "messages/ctiot/uplink_send.h"

#include <cstdio>

#include "messages/json_ptr.h"

namespace fsulink::messages::ctiot {

namespace {
constexpr char kShownHead[] = "String_out=";
constexpr char kShownTail[] = "\r\n";
}  // namespace

std::string_view message_text(json_object* msg) { return json_text(msg); }

void show(std::string_view text) {
  // sizeof counts the terminating zero, hence the minus 1: 11 bytes are written here.
  std::fwrite(kShownHead, 1, sizeof kShownHead - 1, stdout);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fwrite(kShownTail, 1, sizeof kShownTail - 1, stdout);
}

int send(std::string_view text, const char* topic, const PublishTarget& to) {
  return to.send(topic, text.data(), static_cast<int>(text.size()));
}

int show_and_send(json_object* msg, const char* topic, const PublishTarget& to) {
  std::string_view text = message_text(msg);
  show(text);
  return send(text, topic, to);
}

}  // namespace fsulink::messages::ctiot
