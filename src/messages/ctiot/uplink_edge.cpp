#include "messages/ctiot/uplink_edge.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace fsulink::messages::ctiot {

namespace {

constexpr char kRefused[] = "%s: no %s given, nothing published";
constexpr char kBusy[] = "%s: session mutex not free within %ld ms, nothing published";
constexpr char kLockFailed[] = "%s: session mutex not taken (%s), nothing published";

constexpr std::chrono::microseconds kFirstPause{200};
constexpr std::chrono::microseconds kLongestPause{10000};

// Tries and pauses until a deadline on the monotonic clock. The C library's timed lock
// waits for a wall-clock deadline, which moves when the unit sets its clock at boot or
// from the network; pthread_mutex_clocklock would not, but the thread sanitizer of the
// toolchain (GCC 12) does not see it and reports every unlock after it. The pauses stay
// short next to the session's hold of the mutex for one upload or one downlink.
int lock_within(pthread_mutex_t* mutex, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::chrono::microseconds pause = kFirstPause;
  for (;;) {
    const int rc = pthread_mutex_trylock(mutex);
    if (rc != EBUSY) return rc;
    if (std::chrono::steady_clock::now() >= deadline) return ETIMEDOUT;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, kLongestPause);
  }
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
  if (rc == ETIMEDOUT) {
    SULOG_WRITE(kPubInfoTag, __LINE__, kBusy, name, static_cast<long>(wait.count()));
  } else {
    SULOG_WRITE(kPubInfoTag, __LINE__, kLockFailed, name, std::strerror(rc));
  }
}

SessionHold::~SessionHold() {
  if (mutex_ != nullptr) pthread_mutex_unlock(mutex_);
}

}  // namespace fsulink::messages::ctiot
