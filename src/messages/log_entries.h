#pragma once
// Run-log entries collected while a lock is held and written once it is released, in
// the order they were collected, each with the tag and source line of its collection.
#include <string>
#include <vector>

#include "fsulink.h"

namespace fsulink::messages {

struct LogEntry {
  const char* tag;  // a literal
  int line;
  std::string text;
};

class LogEntries {
 public:
  void add(const char* tag, int line, const char* format, ...) FSULINK_PRINTF(4, 5);
  void append(const LogEntries& other);
  // Writes every entry to the run log, all in one go; call without any lock held.
  void write() const;
  const std::vector<LogEntry>& entries() const { return entries_; }

 private:
  std::vector<LogEntry> entries_;
};

}  // namespace fsulink::messages
