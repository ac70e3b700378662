#pragma once
// Takes a pthread mutex within a time limit measured on the monotonic clock.
#include <pthread.h>

#include <chrono>

namespace fsulink::platform {

// 0 once the mutex is held, ETIMEDOUT when it stayed busy for wait, or the error of
// pthread_mutex_trylock. A recursive mutex that the calling thread holds already is
// taken again at once.
int lock_within(pthread_mutex_t* mutex, std::chrono::milliseconds wait);

}  // namespace fsulink::platform
