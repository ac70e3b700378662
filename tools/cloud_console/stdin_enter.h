#pragma once

namespace cloud_console {

// True when a whole line (Enter) was read from stdin, without waiting; clears read_stdin
// at the end of input.
bool enter_pressed(bool& read_stdin);

}  // namespace cloud_console
