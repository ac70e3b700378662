#pragma once
// The online marker "/tmp/VESKMQ_Online" exists while the broker connection is up; other
// programs on the unit watch for it.

namespace fsulink::mqtt {

// Writes "online\n", as the unit's scripts expect; failures are ignored.
void write_online_marker();
void remove_online_marker();

}  // namespace fsulink::mqtt
