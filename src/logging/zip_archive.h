#pragma once
#include <string>

namespace fsulink::logging {

// True when the file is a finished zip archive that holds at least one member: present,
// regular, and ending in a complete end-of-central-directory record that points inside
// the file. zip writes that record last, so a killed or failed run never passes; this
// is the test of success when zip's exit status is unknown.
bool zip_archive_complete(const std::string& path);

}  // namespace fsulink::logging
