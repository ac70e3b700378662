#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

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

}  // namespace fsulink::logging
