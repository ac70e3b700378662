#pragma once
// Archiving of the full run log without making any caller wait for zip: the full log is
// moved into a private working directory (a rename, under the run log's lock), the new
// log begins at once, and zip runs there as a child that nobody waits for. A later entry
// finds it ended and puts its archive in place; the archive it replaces stays unless the
// new one is complete. No thread of its own: the run log's callers drive it.
#include <sys/types.h>

#include <optional>
#include <string>

namespace fsulink::logging {

// Paths as they are opened (FSULINK_ROOT applied).
struct RotationPaths {
  std::string log;        // the full log, moved aside
  std::string archive;    // replaced by the new archive
  std::string work;       // private working directory of the run
  unsigned archives = 1;  // archives kept, the newest at archive (archive_generations.h)
};

// One archive run at a time. Not thread-safe: the run log calls it under its lock.
class LogRotation {
 public:
  bool pending() const { return run_.has_value(); }
  // Moves the full log aside and starts zip on it. Call only when nothing is pending.
  void start(const RotationPaths& paths);
  // Finishes a run whose zip has ended; nothing happens while it still runs.
  void poll();
  // Finishes the pending run, waiting for its zip for a bounded time.
  void wait();

 private:
  struct Run {
    pid_t pid = 0;
    std::string work;
    std::string archive;
    unsigned archives = 1;
  };
  void finish(const Run& run, bool archived);

  std::optional<Run> run_;
};

}  // namespace fsulink::logging
