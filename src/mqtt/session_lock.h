#pragma once
// Holds the session mutex of a session record (a plain pthread mutex: the record's layout
// is part of the C interface).
#include <pthread.h>

namespace fsulink::mqtt {

class SessionLock {
 public:
  explicit SessionLock(pthread_mutex_t& mutex) : mutex_(mutex) { pthread_mutex_lock(&mutex_); }
  ~SessionLock() { pthread_mutex_unlock(&mutex_); }
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;

 private:
  pthread_mutex_t& mutex_;
};

}  // namespace fsulink::mqtt
