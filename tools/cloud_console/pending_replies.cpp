/*
 * Keeps the send time of each outstanding request ID; an entry leaves by a reply, a cancel or
 * expiry, whichever comes first.
 */
#include "cloud_console/pending_replies.h"

namespace cloud_console {

void PendingReplies::sent(const std::string& id) { sent_[id] = Clock::now(); }

void PendingReplies::cancel(const std::string& id) { sent_.erase(id); }

std::optional<double> PendingReplies::answered(const char* id) {
  // A std::string cannot be built from a null pointer, hence the substitute.
  auto sent = sent_.find(id != nullptr ? id : "");
  if (sent == sent_.end()) return std::nullopt;
  auto us =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent->second).count();
  // Forgetting the ID here means a second reply to the same request gets no time.
  sent_.erase(sent);
  return static_cast<double>(us) / 1000.0;
}

std::vector<std::string> PendingReplies::expire(Clock::time_point now) {
  std::vector<std::string> expired;
  for (auto it = sent_.begin(); it != sent_.end();) {
    if (now - it->second < kAckPatience) {
      ++it;
      continue;
    }
    // The key is copied before erase() destroys it. IDs come out in string order, so "10" precedes
    // "2".
    expired.push_back(it->first);
    it = sent_.erase(it);
  }
  return expired;
}

}  // namespace cloud_console
