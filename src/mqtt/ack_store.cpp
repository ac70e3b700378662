#include "mqtt/ack_store.h"

#include <algorithm>
#include <utility>

#include "fsulink.h"
#include "logging/log_escape.h"
#include "records/health_counters.h"

namespace fsulink::mqtt {

namespace {

constexpr const char kTag[] = "mqtt replies";
constexpr const char kDroppedLog[] =
    "reply store full (%zu replies, %zu bytes), oldest reply on %s dropped";

}  // namespace

void AckStore::keep(std::string topic, std::string payload, int qos) {
  replies_.push_back(KeptReply{std::move(topic), std::move(payload), qos, KeptReply::kUnsent});
  bytes_ += cost(replies_.back());
  // The newest reply is always kept, even one larger than the byte bound on its own.
  while (replies_.size() > 1 && (replies_.size() > max_messages_ || bytes_ > max_bytes_)) {
    drop_oldest();
  }
}

void AckStore::drop_oldest() {
  SULOG_WRITE(kTag, __LINE__, kDroppedLog, replies_.size(), bytes_,
              logging::log_escaped(replies_.front().topic).c_str());
  records::count(records::Health::replies_dropped);
  remove(replies_.begin());
}

void AckStore::remove(const std::deque<KeptReply>::const_iterator& at) {
  bytes_ -= cost(*at);
  replies_.erase(at);
}

// Replies go out in order, so those in flight come first.
size_t AckStore::first_unsent() const {
  auto at = std::find_if(replies_.begin(), replies_.end(),
                         [](const KeptReply& r) { return r.token == KeptReply::kUnsent; });
  return static_cast<size_t>(at - replies_.begin());
}

const KeptReply* AckStore::next_unsent() const {
  const size_t at = first_unsent();
  return at < replies_.size() ? &replies_[at] : nullptr;
}

void AckStore::sent(int token) {
  const size_t at = first_unsent();
  if (at == replies_.size()) return;
  if (token == 0) {
    remove(replies_.begin() + static_cast<std::ptrdiff_t>(at));
  } else {
    replies_[at].token = token;
  }
}

void AckStore::delivered(int token) {
  if (token == KeptReply::kUnsent || token == 0) return;
  auto at = std::find_if(replies_.begin(), replies_.end(),
                         [token](const KeptReply& r) { return r.token == token; });
  if (at != replies_.end()) remove(at);
}

void AckStore::link_lost() {
  for (KeptReply& r : replies_) r.token = KeptReply::kUnsent;
}

}  // namespace fsulink::mqtt
