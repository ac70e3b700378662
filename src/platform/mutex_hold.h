#pragma once
// The one guard of the plug-in's pthread mutexes (the records' mutexes are plain pthread
// mutexes: their layout is part of the C interface). Held for the guard's life; without a
// wait it waits as long as the mutex takes, with one it gives up after it. A null mutex
// holds nothing and counts as held.
#include <pthread.h>

#include <chrono>

namespace fsulink::platform {

class MutexHold {
 public:
  explicit MutexHold(pthread_mutex_t* mutex);
  MutexHold(pthread_mutex_t* mutex, std::chrono::milliseconds wait);
  ~MutexHold();
  MutexHold(MutexHold&& other) noexcept;
  MutexHold& operator=(MutexHold&&) = delete;
  MutexHold(const MutexHold&) = delete;
  MutexHold& operator=(const MutexHold&) = delete;

  bool held() const { return held_; }
  // Why a timed hold failed: ETIMEDOUT, or the error of the lock; 0 when held.
  int error() const { return error_; }

 private:
  pthread_mutex_t* locked_ = nullptr;  // what the destructor unlocks
  bool held_ = true;
  int error_ = 0;
};

}  // namespace fsulink::platform
