#pragma once
// The ctiot property requests, answered on "ctiot/upload/.../property/...": a read and a
// write of --device's --signal, addressed as a sub-device of --main-device.
#include <json-c/json.h>

#include <cstddef>
#include <string>

#include "cloud_console/broker_link.h"
#include "cloud_console/console_options.h"
#include "cloud_console/pending_replies.h"

namespace cloud_console {

class PropertyRequests {
 public:
  PropertyRequests(const Options& options, BrokerLink& link) : options_(options), link_(link) {}

  // True when asked for (--main-device).
  bool enabled() const { return !options_.main_device.empty(); }

  // The line saying where and when the requests go, when they are enabled.
  void describe() const;

  // The first requests go a short while from now.
  void schedule_first();

  bool due(Clock::time_point now) const { return now >= next_; }

  // Sends a read and a write now; the next pair goes a period later.
  void send();

  // The reply's outcome, with its properties, and how long it took when this console
  // asked.
  void summarise_reply(const std::string& topic, json_object* reply);

  // Says and forgets the requests unanswered for too long.
  void forget_unanswered(Clock::time_point now);

 private:
  void send_one(const char* access, const std::string* value);
  std::string after_request(const char* message_id);

  const Options& options_;
  BrokerLink& link_;
  Clock::time_point next_{};
  size_t request_count_ = 0;
  PendingReplies pending_;  // by "messageId"
};

}  // namespace cloud_console
