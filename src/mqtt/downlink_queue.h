#pragma once
// The session's downlink queue: the library's thread copies each arrived message in and
// returns at once; the session thread takes them out in arrival order. The library
// acknowledges a message to the broker before it hands it over, so a message that finds
// no room is not lost in silence: past the bound for whole messages it is kept as a
// compact refusal record (what its refusal answer needs), under a second, smaller bound,
// in the same line, so answers still go out in arrival order. Only past both bounds is
// a message dropped. A flood from the broker costs memory up to the bounds and no more.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace fsulink::mqtt {

inline constexpr size_t kDownlinkQueueBytes = size_t{1} << 20;
inline constexpr size_t kRefusalQueueBytes = size_t{512} << 10;
// What a queued message costs beyond its bytes: its slot in the line, and the heap
// blocks' headers of its two strings.
inline constexpr size_t kDownlinkEntryCost = 2 * sizeof(std::string) + 40;

struct DownlinkBounds {
  size_t whole_bytes = kDownlinkQueueBytes;
  size_t refusal_bytes = kRefusalQueueBytes;
};

struct Downlink {
  std::string topic;    // the whole topic, its length as the library gave it
  std::string payload;  // the bytes as received, or the compact record when refused
  bool refused = false;
};

// What a message of these sizes is charged against its bound.
constexpr size_t downlink_cost(size_t topic_length, size_t length) {
  return topic_length + length + kDownlinkEntryCost;
}

class DownlinkQueue {
 public:
  explicit DownlinkQueue(DownlinkBounds bounds = {}) : bounds_(bounds) {}
  DownlinkQueue(const DownlinkQueue&) = delete;
  DownlinkQueue& operator=(const DownlinkQueue&) = delete;

  // False, and nothing queued, when the message would pass the bound for whole messages
  // (or memory is short). Never waits for the consumer.
  bool push(const char* topic, size_t topic_length, const char* payload, size_t length) noexcept;
  // The same for a refusal record, against the refusals' bound.
  bool push_refusal(std::string topic, std::string record) noexcept;
  std::optional<Downlink> pop();
  // Waits until a message is queued or the deadline passes; true when one is queued.
  bool wait_until(std::chrono::steady_clock::time_point deadline);
  // The same for at most this long.
  bool wait_for(std::chrono::milliseconds wait) {
    return wait_until(std::chrono::steady_clock::now() + wait);
  }
  size_t size() const;
  const DownlinkBounds& bounds() const { return bounds_; }

 private:
  bool enqueue(Downlink item) noexcept;

  const DownlinkBounds bounds_;
  mutable std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<Downlink> items_;
  size_t whole_bytes_ = 0;
  size_t refusal_bytes_ = 0;
};

}  // namespace fsulink::mqtt
