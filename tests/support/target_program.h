#pragma once
// Programs that this tree builds, started by a test. In a cross-built tree they run
// through the emulator that runs the tests themselves (qemu-arm for armhf), named on the
// command line, so no binfmt registration is needed.
#include <string>
#include <vector>

namespace fsulink::testing {

// The emulator's words (the program and its options); empty in a native tree.
const std::vector<std::string>& emulator_words();

}  // namespace fsulink::testing
