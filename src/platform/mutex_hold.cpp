#include "platform/mutex_hold.h"

#include "platform/timed_lock.h"

namespace fsulink::platform {

MutexHold::MutexHold(pthread_mutex_t* mutex) : locked_(mutex) {
  if (locked_ != nullptr) pthread_mutex_lock(locked_);
}

MutexHold::MutexHold(pthread_mutex_t* mutex, std::chrono::milliseconds wait) {
  if (mutex == nullptr) return;
  error_ = lock_within(mutex, wait);
  held_ = error_ == 0;
  if (held_) locked_ = mutex;
}

MutexHold::MutexHold(MutexHold&& other) noexcept
    : locked_(other.locked_), held_(other.held_), error_(other.error_) {
  other.locked_ = nullptr;
}

MutexHold::~MutexHold() {
  if (locked_ != nullptr) pthread_mutex_unlock(locked_);
}

}  // namespace fsulink::platform
