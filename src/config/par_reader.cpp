#include "config/par_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "fsulink.h"
#include "platform/boundary.h"
#include "platform/files.h"

namespace fsulink::config {

namespace {

// A C text ends at a zero byte, so a value does too: the exported reader and the
// internal one then give the same text.
constexpr std::string_view kValueEnd("\r\n;\0", 4);

// A missing file is created empty; a file of another sort or a dangling symlink
// yields nothing and is left as it is.
bool create_if_missing(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 || errno != ENOENT) return false;
  platform::open_file(path, O_RDWR | O_CREAT, 0700);
  return true;
}

// Reads at most kParFileMax bytes and keeps exactly what was read: the content has no
// terminator. Symlinks are followed (a unit may link /etc/mqtt_par.set elsewhere);
// O_NONBLOCK keeps a FIFO planted at the path from stalling the caller: its size is 0.
std::optional<std::string> read_content(const std::string& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || st.st_size <= 0) return std::nullopt;
  const size_t want = std::min<size_t>(static_cast<size_t>(st.st_size), kParFileMax);
  return platform::read_up_to(fd.get(), want);
}

}  // namespace

std::optional<std::string> find_par(std::string_view content, std::string_view key) {
  std::string search(key);
  search.push_back('=');
  const size_t at = content.find(search);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view value = content.substr(at + search.size());
  value = value.substr(0, std::min(value.find_first_of(kValueEnd), kParValueMax));
  return std::string(value);
}

std::optional<std::string> read_par(const std::string& path, std::string_view key) {
  if (create_if_missing(path)) return std::nullopt;
  std::optional<std::string> content = read_content(path);
  if (!content) return std::nullopt;
  return find_par(*content, key);
}

}  // namespace fsulink::config

namespace {

constexpr size_t kResultBufSize = 2048;

}  // namespace

extern "C" FSULINK_API char* FileReadPar(const char* path, const char* key) {
  return fsulink::platform::guarded("FileReadPar", static_cast<char*>(nullptr), [&]() -> char* {
    if (path == nullptr || key == nullptr) return nullptr;
    std::optional<std::string> value = fsulink::config::read_par(path, key);
    if (!value) return nullptr;
    // Shared by every call, as the interface promises: valid until the next call.
    static char Resultbuf[kResultBufSize];
    std::memset(Resultbuf, 0, sizeof Resultbuf);
    const std::string& text = *value;
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): cleared above, at most 2040 of 2048
    std::memcpy(Resultbuf, text.data(), std::min(text.size(), sizeof Resultbuf - 1));
    return Resultbuf;
  });
}
