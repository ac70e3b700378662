/*
 * Hands messages from one thread to another in a single line under one mutex. Both pushes end in
 * enqueue, which charges whole messages and refusal records to separate byte counts, and pop gives
 * the same charge back. A false return leaves the line and both counts as they were.
 */
#include "mqtt/downlink_queue.h"

#include <new>
#include <utility>

namespace fsulink::mqtt {

bool DownlinkQueue::push(const char* topic, size_t topic_length, const char* payload,
                         size_t length) noexcept {
  if (downlink_cost(topic_length, length) > bounds_.whole_bytes) return false;
  try {
    // The copy is made before the lock, so the consumer never waits behind an allocation.
    return enqueue(Downlink{std::string(topic, topic_length), std::string(payload, length), false});
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool DownlinkQueue::push_refusal(std::string topic, std::string record) noexcept {
  return enqueue(Downlink{std::move(topic), std::move(record), true});
}

bool DownlinkQueue::enqueue(Downlink item) noexcept {
  // Taken before the move below, which may empty the strings.
  const size_t cost = downlink_cost(item.topic.size(), item.payload.size());
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t& used = item.refused ? refusal_bytes_ : whole_bytes_;
    const size_t bound = item.refused ? bounds_.refusal_bytes : bounds_.whole_bytes;
    // The first test keeps bound - cost from wrapping: with a bound of 100 and 70 used, a cost of
    // 40 is refused, since 70 > 60.
    if (cost > bound || used > bound - cost) return false;
    items_.push_back(std::move(item));
    used += cost;
  } catch (const std::bad_alloc&) {
    return false;
  }
  queued_.notify_one();
  return true;
}

std::optional<Downlink> DownlinkQueue::pop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (items_.empty()) return std::nullopt;
  Downlink item = std::move(items_.front());
  items_.pop_front();
  (item.refused ? refusal_bytes_ : whole_bytes_) -=
      downlink_cost(item.topic.size(), item.payload.size());
  return item;
}

bool DownlinkQueue::wait_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is tested before sleeping, so a message queued earlier returns at once.
  return queued_.wait_until(lock, deadline, [this] { return !items_.empty(); });
}

size_t DownlinkQueue::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return items_.size();
}

}  // namespace fsulink::mqtt
