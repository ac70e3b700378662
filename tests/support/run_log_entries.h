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

// The archive of a rotation is put in place by a later entry once zip has ended: writes
// entries (tag "settle", empty text) until that has happened. False when zip is still
// running after 30 s.
bool settle_run_log_rotation();

}  // namespace fsulink::testing
