#include "config/ac_monitor_par_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "config/par_reader.h"

namespace fsulink::config::ac_monitor {

namespace {

// A C text ends at a zero byte, so a value does too.
constexpr std::string_view kValueEnd("\r\n|\0", 4);
// A pair begins at the start of the content or after one of these.
constexpr std::string_view kPairEnd("\r\n|");
// A pair's key ends at the first of these (the ":" form is read as well).
constexpr std::string_view kKeyEnd("=:");

// Where key stands in the key of a pair (before that pair's first "=" or ":", or
// anywhere in a pair that has neither), searching the pairs in order; npos when it
// stands in none. Text inside a value, a password's included, never counts as a key.
size_t key_position(std::string_view content, std::string_view key) {
  for (size_t start = 0; start <= content.size();) {
    const size_t end = std::min(content.find_first_of(kPairEnd, start), content.size());
    const std::string_view pair = content.substr(start, end - start);
    const std::string_view pair_key = pair.substr(0, pair.find_first_of(kKeyEnd));
    const size_t at = pair_key.find(key);
    if (at != std::string_view::npos) return start + at;
    start = end + 1;
  }
  return std::string_view::npos;
}

// Whatever the file's size claimed, the content is what read() gave: a file cut short
// between the size and the read is searched within the bytes that arrived.
std::optional<std::string> read_content(const std::string& path) {
  const long long size = get_file_size(path);
  if (size <= 0) return std::nullopt;
  platform::UniqueFd fd = get_fd(path);
  if (!fd.valid()) return std::nullopt;
  const size_t want = std::min<size_t>(static_cast<size_t>(size), kParFileMax);
  return platform::read_up_to(fd.get(), want);
}

}  // namespace

int IsFileExist(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? 1 : 0;
}

// O_NONBLOCK keeps a FIFO planted at the path from stalling the caller.
platform::UniqueFd get_fd(const std::string& path) {
  return platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

long long get_file_size(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

std::optional<std::string> find_value(std::string_view content, std::string_view key) {
  if (key.empty()) return std::nullopt;
  const size_t at = key_position(content, key);
  if (at == std::string_view::npos) return std::nullopt;
  // The one character after the key (normally '=') is skipped unchecked; a key that
  // ends the content, or has only that one character behind it, has the empty value.
  const size_t start = at + key.size() + 1;
  if (start >= content.size()) return std::string();
  std::string_view value = content.substr(start);
  value = value.substr(0, std::min(value.find_first_of(kValueEnd), kAcValueMax));
  return std::string(value);
}

std::optional<std::string> ReadPar(const std::string& path, std::string_view key) {
  if (IsFileExist(path) == 0) {
    // O_EXCL: a dangling symlink standing at the path is left as it is.
    platform::open_file(path, O_RDWR | O_CREAT | O_EXCL, 0700);
    return std::nullopt;
  }
  std::optional<std::string> content = read_content(path);
  if (!content) return std::nullopt;
  return find_value(*content, key);
}

}  // namespace fsulink::config::ac_monitor
