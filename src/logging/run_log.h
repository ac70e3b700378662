#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fsulink::logging {

inline constexpr long kRunLogSizeLimit = 1048576;
inline constexpr size_t kRunLogEntryBuffer = 102400;

// Paths of the log file and the archive as they are opened (FSULINK_ROOT applied),
// from the directory currently in force.
std::string run_log_path();
std::string run_log_archive_path();

// The header that opens an entry, "\n[YYYY-MM-DD HH:MM:SS tag      line]", for the
// wall-clock second sec in local time, written as snprintf writes; snprintf's result.
int format_run_log_header(char* buf, size_t size, int64_t sec, const char* tag, int line);

// True while an archive run of the full log is still going (its archive is put in place
// at a later entry).
bool run_log_rotation_pending();

// One entry given as its text.
struct RunLogText {
  const char* tag;
  int line;
  std::string_view text;  // the entry ends at its first zero byte, as a "%s" would
};

// Writes the entries as SULOG_WRITE(tag, line, "%s", text) would, one after the other,
// but appends them with as few writes as the size checks allow (the size is still
// checked before each entry). Entries of other threads never fall between them.
// Throws std::bad_alloc when short of memory; nothing is written then.
void write_run_log_entries(const RunLogText* entries, size_t count);

// Size of a file in bytes, or -1 when it cannot be examined.
long file_size(const std::string& path);

}  // namespace fsulink::logging
