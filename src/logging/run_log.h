#pragma once
#include <string>

namespace fsulink::logging {

inline constexpr long kRunLogSizeLimit = 1048576;
inline constexpr size_t kRunLogEntryBuffer = 102400;

// Paths of the log file and the archive as they are opened (FSULINK_ROOT applied),
// from the directory currently in force.
std::string run_log_path();
std::string run_log_archive_path();

// True while an archive run of the full log is still going (its archive is put in place
// at a later entry).
bool run_log_rotation_pending();

// Size of a file in bytes, or -1 when it cannot be examined.
long file_size(const std::string& path);

}  // namespace fsulink::logging
