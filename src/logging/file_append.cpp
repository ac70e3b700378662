#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "fsulink.h"
#include "platform/files.h"

extern "C" FSULINK_API int mqtt_Write_File_DATA(const char* path, const char* text) {
  if (path == nullptr || text == nullptr) return -1;
  fsulink::platform::UniqueFd fd = fsulink::platform::open_file(path, O_RDWR | O_CREAT, 0700);
  if (!fd.valid()) {
    std::perror("open");
    return -1;
  }
  if (::lseek(fd.get(), 0, SEEK_END) < 0) {
    std::perror("lseek");
    return -2;
  }
  fsulink::platform::write_all(fd.get(), text, std::strlen(text));
  return 1;
}
