#include "mqtt/history_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "fsulink.h"
#include "logging/log_escape.h"
#include "mqtt/history_file.h"
#include "mqtt/reconnect_backoff.h"
#include "platform/clock.h"
#include "platform/rate_limit.h"

namespace fsulink::mqtt {

namespace {

constexpr const char kTag[] = "mqtt history";
// Names taken in turn when one is in use (by a file a previous run left at the same
// second with the same suffix) before a write gives up.
constexpr int kNameAttempts = 8;

// A write is retried with every kept snapshot while the storage is failing: a failure is
// reported once a minute.
platform::RateLimit& complaints() {
  static platform::RateLimit limit{platform::kComplaintInterval};
  return limit;
}

std::string error_text(int error) { return std::strerror(error); }

// Why path is no directory to use; empty when it is, with dir then open on it.
std::string open_problem(const std::string& path, platform::UniqueFd& dir) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? "missing" : error_text(errno);
  if (S_ISLNK(st.st_mode)) return "a symlink";
  if (!S_ISDIR(st.st_mode)) return "not a directory";
  dir = platform::open_file(path, O_RDONLY | O_DIRECTORY);
  // Checked again on the descriptor: the path may have been replaced since the lstat.
  if (!dir.valid() || ::fstat(dir.get(), &st) != 0) return error_text(errno);
  if (!S_ISDIR(st.st_mode)) return "not a directory";
  // The plug-in's own rights, as a write would meet them (a read-only mount included).
  if (::faccessat(dir.get(), ".", W_OK | X_OK, AT_EACCESS) != 0) {
    return "not writable by the plug-in (" + error_text(errno) + ")";
  }
  return {};
}

}  // namespace

HistoryDir::HistoryDir(std::string path, platform::UniqueFd dir, uint32_t next_suffix)
    : path_(std::move(path)), dir_(std::move(dir)), next_suffix_(next_suffix) {}

std::optional<HistoryDir> HistoryDir::open(const std::string& path) {
  platform::UniqueFd dir;
  const std::string problem = open_problem(path, dir);
  if (!problem.empty()) {
    SULOG_WRITE(kTag, __LINE__,
                "history directory \"%s\" not used: %s; kept snapshots stay in memory only",
                logging::log_escaped(path).c_str(), problem.c_str());
    return std::nullopt;
  }
  // A suffix of its own for each run: a file a previous run left for the same second keeps
  // its name.
  return HistoryDir(path, std::move(dir), system_random()());
}

bool HistoryDir::free_name(const std::string& name) const {
  struct stat st {};
  return ::fstatat(dir_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

void HistoryDir::complain(int64_t taken_sec, const char* step, int error) const {
  if (!complaints().allow()) return;
  SULOG_WRITE(kTag, __LINE__, "snapshot of %s not stored in \"%s\": %s: %s",
              platform::local_time_text(taken_sec).c_str(), logging::log_escaped(path_).c_str(),
              step, error_text(error).c_str());
}

std::optional<std::string> HistoryDir::write(int64_t taken_sec,
                                             const std::vector<std::string>& frames) {
  if (taken_sec < 0) {
    complain(taken_sec, "taken before 1970", EINVAL);
    return std::nullopt;
  }
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = history_file_name(taken_sec, next_suffix_++);
    if (!free_name(name) || !free_name(name + kHistoryTempEnding)) continue;
    if (std::optional<std::string> failed = store(name, taken_sec, frames)) {
      complain(taken_sec, failed->c_str(), errno);
      return std::nullopt;
    }
    return name;
  }
  complain(taken_sec, "no free file name", EEXIST);
  return std::nullopt;
}

// The step that failed (errno set by it), with nothing left behind; nullopt once the file
// is in place under name and the directory synced.
std::optional<std::string> HistoryDir::store(const std::string& name, int64_t taken_sec,
                                             const std::vector<std::string>& frames) {
  const std::string temp = name + kHistoryTempEnding;
  std::optional<std::string> failed = write_aside(temp, taken_sec, frames);
  if (!failed && ::renameat(dir_.get(), temp.c_str(), dir_.get(), name.c_str()) != 0) {
    failed = "rename";
  }
  if (failed) {
    const int error = errno;
    ::unlinkat(dir_.get(), temp.c_str(), 0);
    errno = error;
    return failed;
  }
  // Only a synced directory holds the new name through a power cut.
  if (::fsync(dir_.get()) != 0) {
    const int error = errno;
    ::unlinkat(dir_.get(), name.c_str(), 0);
    errno = error;
    return "directory sync";
  }
  return std::nullopt;
}

// The step that failed, or nullopt once the file is written whole and synced.
std::optional<std::string> HistoryDir::write_aside(const std::string& temp, int64_t taken_sec,
                                                   const std::vector<std::string>& frames) {
  platform::UniqueFd fd =
      platform::open_file_at(dir_.get(), temp, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (!fd.valid()) return "create";
  if (!write_history_file(fd.get(), taken_sec, frames)) return "write";
  if (::fsync(fd.get()) != 0) return "sync";
  // A write-back error can surface only at close.
  if (::close(fd.release()) != 0) return "close";
  return std::nullopt;
}

void HistoryDir::remove(const std::string& name) {
  std::optional<HistoryFileName> parsed = parse_history_file_name(name);
  if (!parsed || parsed->temporary) return;
  if (::unlinkat(dir_.get(), name.c_str(), 0) == 0 || errno == ENOENT) return;
  const int error = errno;
  if (complaints().allow()) {
    SULOG_WRITE(kTag, __LINE__, "stored snapshot \"%s/%s\" not removed: %s",
                logging::log_escaped(path_).c_str(), name.c_str(), error_text(error).c_str());
  }
}

}  // namespace fsulink::mqtt
