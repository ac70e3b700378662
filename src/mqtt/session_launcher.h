#pragma once
// The session launcher: once the registry holds devices and the broker name resolves, it
// fills the global session record and starts the session thread, once per process.
#include "fsulink.h"
#include "platform/clock.h"

namespace fsulink::mqtt {

// Starts the session on the filled record; false when it could not be started.
using SessionStarter = bool (*)(MQTT_OPTIONS* record);

// One launcher call (su_mqtt_dev_update with the starter given); 0 in every case, as
// its caller does not look at it.
int launch_session(SessionStarter start);

// Forgets the launched session, so the next call launches again. A host process never
// does this (its session thread runs for good); a test binary starts each case as a
// freshly loaded library would.
void forget_launched_session();

}  // namespace fsulink::mqtt
