#pragma once
// The run log's archives kept beside the newest: "mqtt_run.zip" is the newest, the older
// ones "mqtt_run.1.zip", "mqtt_run.2.zip", ... up to the count kept, each moved one
// place older when a new archive comes.
#include <string>

namespace fsulink::logging {

// Most archives kept: a day of run log at 10,000 signals and 1 upload a minute takes
// about 150 (README, Performance and limits).
inline constexpr unsigned kMaxLogArchives = 200;

// The path of the archive older than newest by age places (age 0 is newest itself).
std::string archive_generation(const std::string& newest, unsigned age);

// Makes room for a new newest archive among count kept: the oldest one kept goes, with
// any left from a larger count, and each other moves one place older. Only renames and
// unlinks: a name that is not one of ours (a directory) is left where it is.
void shift_archives(const std::string& newest, unsigned count);

}  // namespace fsulink::logging
