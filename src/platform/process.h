#pragma once
// Runs a system tool (zip, route) without a shell: the argument vector goes to
// posix_spawnp as it is, so an address or a file name is always one argument, never code.
#include <string>
#include <vector>

namespace fsulink::platform {

struct RunOptions {
  bool quiet = true;  // the child's standard output goes to /dev/null
};

// Spawns argv[0] (searched on PATH), waits for it and returns its exit status;
// -1 when it could not be started or did not exit normally.
int run_program(const std::vector<std::string>& argv, RunOptions options = {});

}  // namespace fsulink::platform
