/*
 * Appends text to a file, creating it when missing, and reports the outcome as a code. The
 * exported function rejects null arguments before append_text runs, because strlen needs a real
 * text.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fsulink.h"
#include "platform/boundary.h"
#include "platform/files.h"
#include "platform/rate_limit.h"

namespace {

// The heartbeat retries every second: a refused file is reported once a minute.
fsulink::platform::RateLimit& complaints() {
  // One limiter serves every path, so the calls share its interval.
  static fsulink::platform::RateLimit limit{fsulink::platform::kComplaintInterval};
  return limit;
}

int append_text(const char* path, const char* text) {
  using namespace fsulink::platform;
  SharedFile file = open_shared_file(path, O_RDWR | O_CREAT, 0700);
  if (!file.fd.valid()) {
    complain_about_file(complaints(), path, file.problem);
    return -1;
  }
  // The open flags lack O_APPEND; without this seek the text would overwrite the file's beginning.
  if (::lseek(file.fd.get(), 0, SEEK_END) < 0) {
    std::perror("lseek");
    return -2;
  }
  write_all(file.fd.get(), text, std::strlen(text));
  return 1;
}

}  // namespace

extern "C" FSULINK_API int mqtt_Write_File_DATA(const char* path, const char* text) {
  if (path == nullptr || text == nullptr) return -1;
  return fsulink::platform::guarded("mqtt_Write_File_DATA", -1,
                                    [&] { return append_text(path, text); });
}
