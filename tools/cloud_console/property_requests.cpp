/*
 * Sends a property read and write as a pair on a timer and matches the replies to them. send()
 * sets the next due time, picks the value and calls send_one() twice, which records the message ID
 * in pending_ and publishes. A reply passes through summarise_reply(), which takes its ID out of
 * pending_ to get the elapsed time; IDs left there too long are reported by forget_unanswered().
 */
#include "cloud_console/property_requests.h"

#include <cstdio>
#include <optional>

#include "cloud_console/console_output.h"
#include "cloud_console/json.h"
#include "cloud_console/property_reply.h"
#include "cloud_console/property_request.h"
#include "cloud_console/topics.h"

namespace cloud_console {

namespace {

constexpr auto kFirstPropertyRequest = std::chrono::seconds(10);

}  // namespace

void PropertyRequests::describe() const {
  if (!enabled()) return;
  say("property requests go to \"ctiot/download///%s/property/read\" and \".../write\" "
      "every %d s, the first 10 s after the unit's first upload; replies come on "
      "\"ctiot/upload/...\"",
      options_.main_device.c_str(), options_.property_period_sec);
}

// next_ starts at the clock's epoch, so due() holds nothing back until this has run.
void PropertyRequests::schedule_first() { next_ = Clock::now() + kFirstPropertyRequest; }

void PropertyRequests::send() {
  // Counted from now rather than from the old due time, so a late call does not cause a burst to
  // catch up.
  next_ = Clock::now() + std::chrono::seconds(options_.property_period_sec);
  ++request_count_;
  // The count is already raised, hence the - 1: with two values, pairs 1, 2 and 3 write values 0,
  // 1 and 0. values must not be empty, as the remainder would divide by zero.
  const std::string& value = options_.values[(request_count_ - 1) % options_.values.size()];
  send_one("read", nullptr);
  send_one("write", &value);
}

void PropertyRequests::send_one(const char* access, const std::string* value) {
  // Both requests of a pair share the count, so the access keeps their IDs apart: "read-1" and
  // "write-1".
  const std::string message_id = std::string(access) + "-" + std::to_string(request_count_);
  char topic[300];
  std::snprintf(topic, sizeof topic, kPropertyRequestTopic, options_.main_device.c_str(), access);
  const std::string payload =
      property_request(options_.main_device, options_.device, options_.signal, message_id, value);
  say("property %s %s on %s: %s %s%s%s", access, message_id.c_str(), topic, options_.device.c_str(),
      options_.signal.c_str(), value != nullptr ? " = " : "",
      value != nullptr ? value->c_str() : "");
  say("  %s", payload.c_str());
  // Recorded before publishing, so the measured time includes the publish; a failed one is
  // withdrawn, or it would later be reported as unanswered.
  pending_.sent(message_id);
  if (!link_.publish(topic, payload)) pending_.cancel(message_id);
}

// ", N ms after the request" when this console asked, and forgets the request.
std::string PropertyRequests::after_request(const char* message_id) {
  const std::optional<double> ms = pending_.answered(message_id);
  if (!ms) return "";
  char text[48];
  std::snprintf(text, sizeof text, ", %.1f ms after the request", *ms);
  return text;
}

void PropertyRequests::summarise_reply(const std::string& topic, json_object* reply) {
  const char* access = reply_access(topic);
  const char* message_id = member_text(reply, "messageId");
  const std::string after = after_request(message_id);
  say("  property %s %s -> %s%s", access, message_id ? message_id : "(no messageId)",
      property_outcome(reply).c_str(), after.c_str());
}

void PropertyRequests::forget_unanswered(Clock::time_point now) {
  for (const std::string& message_id : pending_.expire(now)) {
    say("no reply to property request %s within %lld s (is the unit subscribed to its topic?)",
        message_id.c_str(), static_cast<long long>(kAckPatience.count()));
  }
}

}  // namespace cloud_console
