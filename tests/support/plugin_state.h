#pragma once
// The plug-in's process-wide records, returned to their load-time state. A host loads
// the library once and never resets it; a test binary runs many cases in one process,
// and each case must start as a freshly loaded library would.
namespace fsulink::testing {

void reset_plugin_state();

}  // namespace fsulink::testing
