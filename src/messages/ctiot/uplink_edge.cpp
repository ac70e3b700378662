#include "messages/ctiot/uplink_edge.h"

#include <pthread.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace fsulink::messages::ctiot {

namespace {

constexpr char kRefused[] = "%s: no %s given, nothing published";
constexpr char kBusy[] = "%s: session mutex not free within %ld ms, nothing published (%s)";

timespec deadline_after(clockid_t clock, std::chrono::milliseconds wait) {
  timespec t{};
  clock_gettime(clock, &t);
  const long long ns =
      static_cast<long long>(t.tv_nsec) + static_cast<long long>(wait.count() % 1000) * 1000000LL;
  t.tv_sec += static_cast<time_t>(wait.count() / 1000 + ns / 1000000000LL);
  t.tv_nsec = static_cast<long>(ns % 1000000000LL);
  return t;
}

// The monotonic clock where the C library offers it: the unit sets its wall clock at
// boot and from the network, and a wall-clock deadline would move with it.
int lock_within(pthread_mutex_t* mutex, std::chrono::milliseconds wait) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 30))
  const timespec until = deadline_after(CLOCK_MONOTONIC, wait);
  return pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &until);
#else
  const timespec until = deadline_after(CLOCK_REALTIME, wait);
  return pthread_mutex_timedlock(mutex, &until);
#endif
}

}  // namespace

bool accepted(const Uplink& call, bool needs_device) {
  const char* missing = call.topic == nullptr             ? "topic"
                        : call.to.publish == nullptr      ? "publish function"
                        : needs_device && !call.device_id ? "device ID"
                                                          : nullptr;
  if (missing == nullptr) return true;
  SULOG_WRITE(kPubInfoTag, __LINE__, kRefused, call.name, missing);
  return false;
}

SessionHold::SessionHold(MQTT_OPTIONS* session, const char* name, std::chrono::milliseconds wait) {
  if (session == nullptr) {
    held_ = true;
    return;
  }
  const int rc = lock_within(&session->mutex, wait);
  if (rc == 0) {
    mutex_ = &session->mutex;
    held_ = true;
    return;
  }
  SULOG_WRITE(kPubInfoTag, __LINE__, kBusy, name, static_cast<long>(wait.count()),
              std::strerror(rc));
}

SessionHold::~SessionHold() {
  if (mutex_ != nullptr) pthread_mutex_unlock(mutex_);
}

}  // namespace fsulink::messages::ctiot
