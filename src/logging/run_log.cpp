#include "logging/run_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "fsulink.h"
#include "logging/log_rotation.h"
#include "logging/thread_buffer.h"
#include "platform/boundary.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/rate_limit.h"

namespace fsulink::logging {

namespace {

constexpr const char kDefaultDir[] = "/tmp/";
constexpr const char kLogName[] = "mqtt_run.log";
constexpr const char kArchiveName[] = "mqtt_run.zip";
constexpr const char kWorkDirName[] = "mqtt_run.rotate";
constexpr const char kHeaderFormat[] = "\n[%04d-%02d-%02d %02d:%02d:%02d %s      %d]";
// The directory with the longer of the two names must fit a 512-byte path buffer.
constexpr size_t kMaxDirLength = 512 - sizeof kLogName;
// The entry buffer less the terminator and one byte: an entry holds at most this much.
constexpr size_t kMaxEntry = kRunLogEntryBuffer - 2;
// While the previous archive run still goes, the log grows on; past this size the next
// rotation waits for it.
constexpr off_t kWaitForArchiveSize = 2 * kRunLogSizeLimit;

struct RunLogState {
  std::mutex mutex;  // directory text, size check, rotation and append
  std::string dir = kDefaultDir;
  LogRotation rotation;
  platform::RateLimit complaints{platform::kComplaintInterval};
};

// Never destroyed: plug-in threads may still log while the host process exits.
RunLogState& state() {
  static auto* s = new RunLogState;
  return *s;
}

struct EntryTag {};

// An invalid directory is replaced by the default for good.
const std::string& su_path_check(RunLogState& s) {
  const std::string& d = s.dir;
  if (d.empty() || d.front() != '/' || d.back() != '/' || d.size() > kMaxDirLength) {
    s.dir = kDefaultDir;
  }
  return s.dir;
}

platform::SharedFile open_log(RunLogState& s, const std::string& path) {
  platform::SharedFile log = platform::open_shared_file(path, O_RDWR | O_APPEND | O_CREAT, 0700);
  if (!log.fd.valid()) platform::complain_about_file(s.complaints, path, log.problem);
  return log;
}

// Called with the lock held, so two threads crossing the limit together archive once.
// The size is the log's as opened for this entry: a path that is not one regular file of
// ours is never measured, moved or archived.
void LOG_FILE_CHECK(RunLogState& s, const std::string& dir, platform::SharedFile& log) {
  if (log.size <= kRunLogSizeLimit) return;
  if (s.rotation.pending() && log.size > kWaitForArchiveSize) s.rotation.wait();
  if (s.rotation.pending()) return;
  const std::string path = platform::system_path(dir + kLogName);
  log.fd.reset();
  s.rotation.start(
      {path, platform::system_path(dir + kArchiveName), platform::system_path(dir + kWorkDirName)});
  log = open_log(s, path);
}

// Checked before the entry is written: the entry that triggers a rotation opens the new
// file. 1 on success, -1 when the file cannot be opened.
int write_sulog_to_file(RunLogState& s, const std::string& dir, const char* entry, size_t len) {
  platform::SharedFile log = open_log(s, platform::system_path(dir + kLogName));
  if (log.fd.valid()) LOG_FILE_CHECK(s, dir, log);
  if (!log.fd.valid()) return -1;
  platform::write_all(log.fd.get(), entry, len);
  return 1;
}

size_t clamp_length(int written, size_t room) {
  return written < 0 ? 0 : std::min(static_cast<size_t>(written), room);
}

// Header and message in buf, cut so that the entry never exceeds kMaxEntry characters.
// The entry is a text: it ends at its first zero byte.
size_t format_entry(char* buf, const char* tag, int line, const char* format, va_list args) {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  buf[0] = '\0';
  const int header = std::snprintf(buf, kMaxEntry + 1, kHeaderFormat, local.tm_year + 1900,
                                   local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                   local.tm_sec, tag != nullptr ? tag : "", line);
  size_t used = clamp_length(header, kMaxEntry);
  buf[used] = '\0';
  if (format != nullptr && used < kMaxEntry) {
    used += clamp_length(std::vsnprintf(buf + used, kMaxEntry + 1 - used, format, args),
                         kMaxEntry - used);
    buf[used] = '\0';
  }
  return std::strlen(buf);
}

}  // namespace

std::string run_log_path() {
  RunLogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return platform::system_path(su_path_check(s) + kLogName);
}

bool run_log_rotation_pending() {
  RunLogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.rotation.pending();
}

std::string run_log_archive_path() {
  RunLogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return platform::system_path(su_path_check(s) + kArchiveName);
}

long file_size(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long>(st.st_size);
}

}  // namespace fsulink::logging

using namespace fsulink::logging;

extern "C" FSULINK_API int SULOG_WRITE(const char* tag, int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  fsulink::platform::guarded_void("SULOG_WRITE", [&] {
    char* buf = thread_buffer<kRunLogEntryBuffer, EntryTag>();
    const size_t len = format_entry(buf, tag, line, format, args);
    std::fwrite(buf, 1, len, stdout);

    RunLogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const std::string dir = su_path_check(s);
    s.rotation.poll();
    write_sulog_to_file(s, dir, buf, len);
  });
  va_end(args);
  return 1;
}

extern "C" FSULINK_API void SULOG_set_path(const char* directory) {
  fsulink::platform::guarded_void("SULOG_set_path", [&] {
    RunLogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.dir = directory != nullptr ? directory : "";
  });
}
