/*
 * Passes messages between threads under one mutex, with bytes_ kept equal to the topic and payload
 * sizes of the queued items.
 */
#include "mqtt/downlink_queue.h"

#include <new>
#include <utility>

namespace fsulink::mqtt {

bool DownlinkQueue::push(const char* topic, size_t topic_length, const char* payload,
                         size_t length) noexcept {
  const size_t bytes = topic_length + length;
  try {
    // The copy is made before the lock, so the consumer never waits behind an allocation.
    Downlink item{std::string(topic, topic_length), std::string(payload, length)};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Subtracting cannot wrap, as bytes_ never exceeds the bound. With 90 of 100 bytes used, a
      // message of 10 is taken and one of 11 refused.
      if (items_.size() >= max_messages_ || bytes > max_bytes_ - bytes_) return false;
      items_.push_back(std::move(item));
      bytes_ += bytes;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Notified after unlocking, so the woken thread does not run into a held mutex.
  queued_.notify_one();
  return true;
}

std::optional<Downlink> DownlinkQueue::pop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (items_.empty()) return std::nullopt;
  Downlink item = std::move(items_.front());
  items_.pop_front();
  bytes_ -= item.topic.size() + item.payload.size();
  return item;
}

bool DownlinkQueue::wait_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate handles spurious wake-ups and messages queued before the wait.
  return queued_.wait_until(lock, deadline, [this] { return !items_.empty(); });
}

size_t DownlinkQueue::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return items_.size();
}

}  // namespace fsulink::mqtt
