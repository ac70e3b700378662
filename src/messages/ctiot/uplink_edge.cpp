/*
 * Gives an uplink its two preconditions: usable arguments, and the session mutex held while it
 * builds and publishes. Callers run accepted first, then keep a SessionHold as a local object, so
 * that every way out of the function releases the mutex.
 */
#include "messages/ctiot/uplink_edge.h"

#include <pthread.h>

#include <cerrno>
#include <cstring>

#include "platform/timed_lock.h"

namespace fsulink::messages::ctiot {

namespace {

constexpr char kRefused[] = "%s: no %s given, nothing published";
constexpr char kBusy[] = "%s: session mutex not free within %ld ms, nothing published";
constexpr char kLockFailed[] = "%s: session mutex not taken (%s), nothing published";

}  // namespace

bool accepted(const Uplink& call, bool needs_device) {
  // The first missing argument wins: with topic and publish both null, the entry names only the
  // topic.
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
  const int rc = platform::lock_within(&session->mutex, wait);
  if (rc == 0) {
    // Set only after a successful lock, so the destructor never unlocks a mutex this object did
    // not take.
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
