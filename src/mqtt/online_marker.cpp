#include "mqtt/online_marker.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/files.h"
#include "platform/paths.h"

namespace fsulink::mqtt {

namespace {

constexpr const char kMarkerPath[] = "/tmp/VESKMQ_Online";
constexpr const char kMarkerText[] = "online\n";

}  // namespace

void write_online_marker() {
  platform::UniqueFd fd =
      platform::open_file(platform::system_path(kMarkerPath), O_WRONLY | O_CREAT | O_TRUNC, 0700);
  if (fd.valid()) platform::write_all(fd.get(), kMarkerText, sizeof kMarkerText - 1);
}

void remove_online_marker() { ::unlink(platform::system_path(kMarkerPath).c_str()); }

}  // namespace fsulink::mqtt
