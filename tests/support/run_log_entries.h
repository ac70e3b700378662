#pragma once
// Reads the run log back as entries (tag, source line, text), for tests that check
// what the plug-in wrote there.
#include <string>
#include <vector>

namespace fsulink::testing {

struct RunLogEntry {
  std::string tag;
  int line = 0;
  std::string text;
};

// Entries of the run log currently in force (FSULINK_ROOT applied), oldest first;
// empty when there is no log.
std::vector<RunLogEntry> run_log_entries();

// Only the entries with this tag.
std::vector<RunLogEntry> run_log_entries(const std::string& tag);

}  // namespace fsulink::testing
