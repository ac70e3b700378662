#pragma once
// The answers to the cloud's requests (set-point acknowledgments, property replies) that
// the broker does not have yet. An answer stays until its delivery is complete: while
// the link is down, while the library holds it unacknowledged, and again after a link
// that dropped with it in flight, so a command that ran is never left unanswered. They
// go out in the order they were made. Bounded: past either bound the oldest is dropped,
// with a run-log entry and a counter. Used by the session thread only.
#include <cstddef>
#include <deque>
#include <string>

namespace fsulink::mqtt {

inline constexpr size_t kAckStoreMessages = 1000;
inline constexpr size_t kAckStoreBytes = size_t{1} << 20;

struct KeptReply {
  static constexpr int kUnsent = -1;
  std::string topic;
  std::string payload;
  int qos = 1;
  int token = kUnsent;  // the library's token while it holds the reply
};

class AckStore {
 public:
  explicit AckStore(size_t max_messages = kAckStoreMessages, size_t max_bytes = kAckStoreBytes)
      : max_messages_(max_messages), max_bytes_(max_bytes) {}

  void keep(std::string topic, std::string payload, int qos);
  // The oldest reply not handed to the library yet; null when there is none.
  const KeptReply* next_unsent() const;
  // The library took next_unsent(); token 0 means no acknowledgment will come, so the
  // reply is as good as delivered.
  void sent(int token);
  // The broker acknowledged the message with this token; other tokens are not ours.
  void delivered(int token);
  // The client that held the replies in flight is gone: they are all sent again.
  void link_lost();
  size_t size() const { return replies_.size(); }
  size_t bytes() const { return bytes_; }

 private:
  static size_t cost(const KeptReply& r) { return r.topic.size() + r.payload.size(); }
  void drop_oldest();
  size_t first_unsent() const;
  void remove(const std::deque<KeptReply>::const_iterator& at);

  const size_t max_messages_;
  const size_t max_bytes_;
  std::deque<KeptReply> replies_;
  size_t bytes_ = 0;
};

}  // namespace fsulink::mqtt
