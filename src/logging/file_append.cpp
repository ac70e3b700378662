#include "logging/file_append.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "fsulink.h"
#include "platform/boundary.h"
#include "platform/files.h"

namespace fsulink::logging {

int append_to_file(const char* path, const char* text) {
  if (path == nullptr || text == nullptr) return -1;
  platform::UniqueFd fd = platform::open_file(path, O_RDWR | O_CREAT, 0700);
  if (!fd.valid()) {
    std::perror("open");
    return -1;
  }
  if (::lseek(fd.get(), 0, SEEK_END) < 0) {
    std::perror("lseek");
    return -2;
  }
  platform::write_all(fd.get(), text, std::strlen(text));
  return 1;
}

}  // namespace fsulink::logging

extern "C" FSULINK_API int mqtt_Write_File_DATA(const char* path, const char* text) {
  return fsulink::platform::guarded("mqtt_Write_File_DATA", -1,
                                    [&] { return fsulink::logging::append_to_file(path, text); });
}
