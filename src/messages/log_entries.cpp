/*
 * Formats run-log lines into strings of their own and later hands the whole batch to the run log
 * in one call, so that collecting a line needs no access to the log.
 */
#include "messages/log_entries.h"

#include <cstdarg>
#include <cstdio>

#include "logging/run_log.h"

namespace fsulink::messages {

void LogEntries::add(const char* tag, int line, const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  va_list again;
  // The first formatting pass uses up args, so the second pass for a long text needs its own copy.
  va_copy(again, args);
  int needed = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::string text;
  // 255 characters is the longest text that fits here with its terminator; 256 takes the second
  // pass, and a negative result leaves the text empty.
  if (needed >= 0 && static_cast<size_t>(needed) < sizeof small) {
    text.assign(small, static_cast<size_t>(needed));
  } else if (needed > 0) {
    text.resize(static_cast<size_t>(needed) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(needed));
  }
  va_end(again);
  entries_.push_back({tag, line, std::move(text)});
}

void LogEntries::append(const LogEntries& other) {
  entries_.insert(entries_.end(), other.entries_.begin(), other.entries_.end());
}

void LogEntries::write() const {
  std::vector<logging::RunLogText> texts;
  texts.reserve(entries_.size());
  for (const LogEntry& e : entries_) texts.push_back({e.tag, e.line, e.text});
  logging::write_run_log_entries(texts.data(), texts.size());
}

}  // namespace fsulink::messages
