#pragma once
#include <json-c/json.h>

#include <cstddef>

#include "cloud_console/broker_link.h"
#include "cloud_console/console_options.h"
#include "cloud_console/pending_replies.h"

namespace cloud_console {

// The set-point commands the console sends on "$creq/<uuid>", cycling through the set
// values, and their acknowledgments matched to them by "cmdid".
class SetPointCommands {
 public:
  SetPointCommands(const Options& options, BrokerLink& link) : options_(options), link_(link) {}

  // The line saying where and when the commands go.
  void describe() const;

  // The first command goes a period from now.
  void schedule_first();

  bool due(Clock::time_point now) const { return now >= next_; }

  // Sends the next command now; the one after it goes a period later.
  void send();

  // A line per result of a decoded SET_POINT_ACK, with the time since its command.
  void summarise_ack(json_object* ack);

  // Says and forgets the commands unanswered for too long.
  void forget_unanswered(Clock::time_point now);

 private:
  const Options& options_;
  BrokerLink& link_;
  Clock::time_point next_{};
  size_t sent_count_ = 0;
  PendingReplies pending_;  // by "cmdid"
};

}  // namespace cloud_console
