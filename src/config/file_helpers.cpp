/*
 * Plain C entry points over single files: replace the whole text, test for existence, open for
 * reading, ask for the size. They share no state, and each turns a null path into its own failure
 * value.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "fsulink.h"
#include "platform/boundary.h"
#include "platform/files.h"

extern "C" FSULINK_API int APPWriteDATA_File(const char* path, const char* text) {
  return fsulink::platform::guarded("APPWriteDATA_File", -1, [&] {
    if (path == nullptr || text == nullptr) return -1;
    // Truncated, so no tail of a longer earlier content stays behind the new text.
    fsulink::platform::UniqueFd fd =
        fsulink::platform::open_file(path, O_RDWR | O_CREAT | O_TRUNC, 0700);
    if (!fd.valid()) {
      std::perror("open");
      return -1;
    }
    if (::lseek(fd.get(), 0, SEEK_SET) < 0) {
      std::perror("lseek");
      return -2;
    }
    fsulink::platform::write_all(fd.get(), text, std::strlen(text));
    return 1;
  });
}

extern "C" FSULINK_API int IsFileExist(const char* path) {
  struct stat st {};
  return path != nullptr && ::stat(path, &st) == 0 ? 1 : 0;
}

// The caller owns the returned descriptor and must close it.
extern "C" FSULINK_API int get_fd(const char* path) {
  if (path == nullptr) return -1;
  return ::open(path, O_RDONLY | O_CLOEXEC);
}

// 0 stands for a null path, a failed stat and an empty file alike.
extern "C" FSULINK_API long get_file_size(const char* path) {
  struct stat st {};
  if (path == nullptr || ::stat(path, &st) != 0) return 0;
  return static_cast<long>(st.st_size);
}
