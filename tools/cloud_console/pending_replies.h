#pragma once
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cloud_console {

using Clock = std::chrono::steady_clock;

// A request still unanswered after this long is reported once and forgotten.
constexpr auto kAckPatience = std::chrono::seconds(10);

// The requests sent and not yet answered, by their ID, with when each was sent.
class PendingReplies {
 public:
  // id was sent now.
  void sent(const std::string& id);

  // id never left: it awaits no reply.
  void cancel(const std::string& id);

  // The milliseconds since id was sent, and id forgotten; nullopt when id (or null)
  // awaits no reply.
  std::optional<double> answered(const char* id);

  // The IDs sent kAckPatience or longer before now, in their order, forgotten.
  std::vector<std::string> expire(Clock::time_point now);

 private:
  std::map<std::string, Clock::time_point> sent_;
};

}  // namespace cloud_console
