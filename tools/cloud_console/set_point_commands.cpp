/*
 * Sends set-point commands on a timer or on demand and reports how they were acknowledged. send()
 * picks the next value, numbers the command, records the number in pending_ and publishes the
 * JSON. summarise_ack() uses the number in the acknowledgment to find the elapsed time, while
 * forget_unanswered() reports the numbers that stayed in pending_ too long.
 */
#include "cloud_console/set_point_commands.h"

#include <cstdio>
#include <optional>
#include <string>

#include "cloud_console/command_uuid.h"
#include "cloud_console/console_output.h"
#include "cloud_console/json.h"
#include "cloud_console/set_point_command.h"
#include "cloud_console/topics.h"

namespace cloud_console {

void SetPointCommands::describe() const {
  say("commands go to \"%s%s\" for FSU %s, device %s, signal %s, every %d s once the unit "
      "has uploaded%s",
      kCommandPrefix, options_.random_uuid ? "<random uuid>" : kSubscribedUuid,
      options_.fsuid.c_str(), options_.device.c_str(), options_.signal.c_str(), options_.period_sec,
      options_.read_stdin ? " (and on Enter)" : "");
}

void SetPointCommands::schedule_first() {
  next_ = Clock::now() + std::chrono::seconds(options_.period_sec);
}

void SetPointCommands::send() {
  // Each send restarts the period, so one made ahead of time pushes the next timed command back
  // too.
  next_ = Clock::now() + std::chrono::seconds(options_.period_sec);
  // Read before the count goes up: with three values, command 1 takes index 0 and command 4 takes
  // 3 % 3 = 0 again. values must hold at least one entry.
  const std::string& value = options_.values[sent_count_ % options_.values.size()];
  std::string cmdid = std::to_string(++sent_count_);
  std::string uuid = options_.random_uuid ? random_uuid() : kSubscribedUuid;
  std::string topic = kCommandPrefix + uuid;
  std::string payload =
      set_point_command(cmdid, options_.fsuid, options_.device, options_.signal, value);
  say("SET_POINT %s on %s: %s %s = %s", cmdid.c_str(), topic.c_str(), options_.device.c_str(),
      options_.signal.c_str(), value.c_str());
  say("  %s", payload.c_str());
  // Noted first so that the time covers the publish; a failed publish takes it back and no
  // acknowledgment is awaited.
  pending_.sent(cmdid);
  if (!link_.publish(topic.c_str(), payload)) pending_.cancel(cmdid);
}

void SetPointCommands::summarise_ack(json_object* ack) {
  std::string after;
  // Done before the body is examined, so an acknowledgment without a usable result list still
  // settles its command. An unknown or repeated "cmdid" just leaves the time out.
  if (const std::optional<double> ms = pending_.answered(member_text(ack, "cmdid"))) {
    char text[48];
    std::snprintf(text, sizeof text, " %.1f ms after the command", *ms);
    after = text;
  }
  json_object* body = nullptr;
  json_object* results = nullptr;
  if (!json_object_object_get_ex(ack, "json", &body) ||
      !json_object_object_get_ex(body, "resultlist", &results) ||
      !json_object_is_type(results, json_type_array)) {
    say("  acknowledgment without a result list%s", after.c_str());
    return;
  }
  const char* device = member_text(body, "Devid");
  for (size_t i = 0; i < json_object_array_length(results); ++i) {
    json_object* r = json_object_array_get_idx(results, i);
    const char* id = member_text(r, "id");
    json_object* result = nullptr;
    // json-c converts while reading the integer, so 1 and "1" both count as done; a missing
    // "result" does not.
    bool done = json_object_object_get_ex(r, "result", &result) && json_object_get_int(result) == 1;
    say("  set point %s %s -> %s%s", device ? device : "?", id ? id : "?",
        done ? "done (result 1)" : "failed (result 0)", after.c_str());
  }
}

void SetPointCommands::forget_unanswered(Clock::time_point now) {
  for (const std::string& cmdid : pending_.expire(now)) {
    say("no SET_POINT_ACK for command %s within %lld s", cmdid.c_str(),
        static_cast<long long>(kAckPatience.count()));
  }
}

}  // namespace cloud_console
