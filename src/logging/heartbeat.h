#pragma once

namespace fsulink::logging {

// Appends "mqtt_run" to the heartbeat file; an outside watcher sees it grow while the
// session thread lives. Failures are ignored: the next pass tries again.
void write_heartbeat();

}  // namespace fsulink::logging
