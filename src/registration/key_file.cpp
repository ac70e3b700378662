#include "registration/key_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "fsulink.h"
#include "platform/boundary.h"
#include "platform/files.h"

namespace fsulink::registration {

namespace {

constexpr std::string_view kBeginLine = "-----BEGIN PRIVATE KEY-----\n";
constexpr std::string_view kEndLine = "-----END PRIVATE KEY-----\n";
constexpr size_t kKeyLineLength = 64;
// A private key: readable and writable by its owner alone.
constexpr mode_t kKeyFileMode = 0600;
// As the plug-in creates its other files.
constexpr mode_t kAppendFileMode = 0700;

bool write_text(int fd, std::string_view text) {
  return platform::write_all(fd, text.data(), text.size());
}

}  // namespace

bool write_key_file(std::string_view key, const std::string& path) {
  ::unlink(path.c_str());
  // O_EXCL with O_NOFOLLOW: a file or symlink planted after the unlink makes the open
  // fail instead of being written through or left readable by others.
  platform::UniqueFd fd = platform::open_file(path, O_WRONLY | O_CREAT | O_EXCL, kKeyFileMode);
  if (!fd.valid()) {
    std::perror("open");
    return false;
  }
  bool ok = write_text(fd.get(), kBeginLine);
  for (size_t at = 0; ok && at < key.size(); at += kKeyLineLength) {
    ok = write_text(fd.get(), key.substr(at, kKeyLineLength)) && write_text(fd.get(), "\n");
  }
  ok = ok && write_text(fd.get(), kEndLine);
  if (!ok) std::perror("write");
  return ok;
}

}  // namespace fsulink::registration

extern "C" FSULINK_API void Create_PEM_FILE(const char* key, const char* path) {
  fsulink::platform::guarded_void("Create_PEM_FILE", [&] {
    if (key == nullptr || path == nullptr) return;
    fsulink::registration::write_key_file(key, path);
  });
}

extern "C" FSULINK_API int WriteInfoToFile(const char* path, const char* text) {
  return fsulink::platform::guarded("WriteInfoToFile", -1, [&] {
    if (path == nullptr || text == nullptr) return -1;
    // The host names the file, so a symlink there is where the host wants the text.
    fsulink::platform::UniqueFd fd = fsulink::platform::open_host_file(
        path, O_RDWR | O_CREAT, fsulink::registration::kAppendFileMode);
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
  });
}
