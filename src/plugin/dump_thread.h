#pragma once
// The dump on demand: while "/tmp/outmqdevlist" holds the key "out", every poll writes a
// dump of the registry.

namespace fsulink::plugin {

inline constexpr int kDumpPollSec = 5;

// One poll: reads the trigger (creating the file empty when missing) and dumps when the
// key is present, whatever its value. True when a dump was written.
bool poll_dump_trigger();

}  // namespace fsulink::plugin
