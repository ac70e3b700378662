#include "messages/ctiot/uplink_edge.h"

#include <pthread.h>

#include <cerrno>
#include <cstring>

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

platform::MutexHold hold_session(MQTT_OPTIONS* session, const char* name,
                                 std::chrono::milliseconds wait) {
  platform::MutexHold hold(session != nullptr ? &session->mutex : nullptr, wait);
  if (hold.error() == ETIMEDOUT) {
    SULOG_WRITE(kPubInfoTag, __LINE__, kBusy, name, static_cast<long>(wait.count()));
  } else if (hold.error() != 0) {
    SULOG_WRITE(kPubInfoTag, __LINE__, kLockFailed, name, std::strerror(hold.error()));
  }
  return hold;
}

}  // namespace fsulink::messages::ctiot
