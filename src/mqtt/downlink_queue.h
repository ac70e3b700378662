#pragma once
// The session's downlink queue: the library's thread copies each arrived message in and
// returns at once; the session thread takes them out in arrival order. Bounded in count
// and in bytes, so a flood from the broker costs memory up to the bound and no more.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace fsulink::mqtt {

inline constexpr size_t kDownlinkQueueMessages = 256;
inline constexpr size_t kDownlinkQueueBytes = size_t{1} << 20;

struct Downlink {
  std::string topic;    // the whole topic, its length as the library gave it
  std::string payload;  // the bytes as received, no terminator added
};

class DownlinkQueue {
 public:
  explicit DownlinkQueue(size_t max_messages = kDownlinkQueueMessages,
                         size_t max_bytes = kDownlinkQueueBytes)
      : max_messages_(max_messages), max_bytes_(max_bytes) {}
  DownlinkQueue(const DownlinkQueue&) = delete;
  DownlinkQueue& operator=(const DownlinkQueue&) = delete;

  // False, and nothing queued, when the message would pass either bound (or memory is
  // short). Never waits for the consumer.
  bool push(const char* topic, size_t topic_length, const char* payload, size_t length) noexcept;
  std::optional<Downlink> pop();
  // Waits until a message is queued or the deadline passes; true when one is queued.
  bool wait_until(std::chrono::steady_clock::time_point deadline);
  size_t size() const;

 private:
  const size_t max_messages_;
  const size_t max_bytes_;
  mutable std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<Downlink> items_;
  size_t bytes_ = 0;
};

}  // namespace fsulink::mqtt
