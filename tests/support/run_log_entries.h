#pragma once
// The run log read back as entries, so tests can check tags, lines and texts exactly.
#include <string>
#include <vector>

namespace fsulink::testing {

struct RunLogEntry {
  std::string tag;
  int line = 0;
  std::string text;
};

// Every entry of the current run log (FSULINK_ROOT applied), oldest first.
std::vector<RunLogEntry> run_log_entries();

// Only the entries with this tag.
std::vector<RunLogEntry> run_log_entries(const std::string& tag);

}  // namespace fsulink::testing
