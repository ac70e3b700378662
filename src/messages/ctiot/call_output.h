#pragma once
// What an uplink writes while it walks the registry: lines for standard output and
// run-log entries, kept in the order they were made and written once the registry lock
// is released, so that the intake never waits on the log file or the terminal.
#include <string>
#include <vector>

#include "fsulink.h"

namespace fsulink::messages::ctiot {

class CallOutput {
 public:
  // A line for standard output only.
  void line(const char* format, ...) FSULINK_PRINTF(2, 3);
  // A run-log entry (which the run log also shows on standard output).
  void entry(const char* tag, int line, const char* format, ...) FSULINK_PRINTF(4, 5);
  // Writes everything in order and forgets it; call without the registry lock.
  void flush();

 private:
  struct Item {
    const char* tag;  // a literal; null for a standard-output line
    int line;
    std::string text;
  };
  std::vector<Item> items_;
};

}  // namespace fsulink::messages::ctiot
