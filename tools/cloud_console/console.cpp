/*
 * Joins the broker link, the decoders and the two senders. Received messages go from receive_one
 * to handle, which picks a decoder by topic; acknowledgments and property replies then go on to
 * the sender that summarises them. The first upload shown successfully sets seen_upload_, and tick
 * holds back scheduled sending until then.
 */
#include "cloud_console/console.h"

#include <cstring>
#include <utility>

#include "cloud_console/ac_monitor_decoding.h"
#include "cloud_console/ack_decoding.h"
#include "cloud_console/console_output.h"
#include "cloud_console/ctiot_decoding.h"
#include "cloud_console/topics.h"
#include "cloud_console/upload_decoding.h"

namespace cloud_console {

// options_ is declared first and so is filled before the other members are built from it. They
// must read options_, because the parameter has been moved from.
Console::Console(Options options)
    : options_(std::move(options)),
      link_(options_.broker, options_.client_id),
      commands_(options_, link_),
      property_requests_(options_, link_) {}

bool Console::connect() {
  if (!link_.connect()) return false;
  // The link connects with a clean session, so the broker keeps no subscriptions and each connect
  // has to make them again.
  for (const char* t : {kUploadTopic, kAckTopics}) link_.subscribe(t);
  say("connected to %s, subscribed to \"%s\" and \"%s\"", options_.broker.c_str(), kUploadTopic,
      kAckTopics);
  subscribe_ac_monitor();
  commands_.describe();
  subscribe_ctiot();
  property_requests_.describe();
  return true;
}

bool Console::receive_one() {
  return link_.receive(
      [this](const std::string& topic, std::string_view payload) { handle(topic, payload); });
}

void Console::tick(bool enter_pressed) {
  // One reading of the clock serves both the due checks and the forgetting.
  auto now = Clock::now();
  // Enter skips the wait for an upload and the schedule; due requests and forgetting are left to
  // the next tick.
  if (enter_pressed) {
    if (!seen_upload_) say("the unit has not uploaded yet; sending anyway");
    commands_.send();
    return;
  }
  if (seen_upload_ && commands_.due(now)) commands_.send();
  if (seen_upload_ && property_requests_.enabled() && property_requests_.due(now)) {
    property_requests_.send();
  }
  commands_.forget_unanswered(now);
  property_requests_.forget_unanswered(now);
}

void Console::subscribe_ac_monitor() {
  if (options_.ac_monitor_topic.empty()) return;
  if (!link_.subscribe(options_.ac_monitor_topic.c_str())) return;
  say("subscribed to the AC-monitor reports on \"%s\"", options_.ac_monitor_topic.c_str());
}

void Console::subscribe_ctiot() {
  if (!link_.subscribe(kCtiotUplinks)) return;
  say("subscribed to \"%s\" (the unit's ctiot uplinks)", kCtiotUplinks);
}

void Console::handle(const std::string& topic, std::string_view payload) {
  // The configured topic is compared first, so it wins if it also matches a later branch.
  if (!options_.ac_monitor_topic.empty() && topic == options_.ac_monitor_topic) {
    show_ac_monitor_report(topic, payload);
  } else if (topic == kUploadTopic) {
    handle_upload(payload);
  } else if (topic.compare(0, std::strlen(kAckPrefix), kAckPrefix) == 0) {
    // What follows the prefix is the command's UUID.
    handle_ack(topic.substr(std::strlen(kAckPrefix)), payload);
  } else if (topic.compare(0, std::strlen(kCtiotPrefix), kCtiotPrefix) == 0) {
    handle_ctiot(topic, payload);
  } else {
    say("message on %s (%zu bytes)", topic.c_str(), payload.size());
  }
}

// The unit's first upload tells that it is online: the commands and property requests
// start from it.
void Console::handle_upload(std::string_view payload) {
  // show_upload stands first so that later uploads are still shown. A failed decoding does not
  // count as the first upload, and a reconnect does not start the schedules again.
  if (!show_upload(payload) || seen_upload_) return;
  seen_upload_ = true;
  commands_.schedule_first();
  property_requests_.schedule_first();
  say("the unit is online; first set-point command in %d s", options_.period_sec);
}

void Console::handle_ack(const std::string& uuid, std::string_view payload) {
  if (Json ack = show_ack(uuid, payload)) commands_.summarise_ack(ack.get());
}

void Console::handle_ctiot(const std::string& topic, std::string_view payload) {
  Json msg = show_ctiot(topic, payload);
  // Other ctiot messages are only shown.
  if (msg && is_property_reply(msg.get())) property_requests_.summarise_reply(topic, msg.get());
}

}  // namespace cloud_console
