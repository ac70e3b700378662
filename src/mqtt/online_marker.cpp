#include "mqtt/online_marker.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/rate_limit.h"

namespace fsulink::mqtt {

namespace {

constexpr const char kMarkerPath[] = "/tmp/VESKMQ_Online";
constexpr const char kMarkerText[] = "online\n";

// Written at every connected pass, inside the session mutex: a refused file is reported
// once a minute.
platform::RateLimit& complaints() {
  static platform::RateLimit limit{platform::kComplaintInterval};
  return limit;
}

}  // namespace

void write_online_marker() {
  const std::string path = platform::system_path(kMarkerPath);
  platform::SharedFile file = platform::open_shared_file(path, O_WRONLY | O_CREAT | O_TRUNC, 0700);
  if (!file.fd.valid()) {
    platform::complain_about_file(complaints(), path, file.problem);
    return;
  }
  platform::write_all(file.fd.get(), kMarkerText, sizeof kMarkerText - 1);
}

void remove_online_marker() { ::unlink(platform::system_path(kMarkerPath).c_str()); }

}  // namespace fsulink::mqtt
