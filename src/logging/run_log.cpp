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
#include "logging/thread_buffer.h"
#include "platform/boundary.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "records/health_counters.h"

namespace fsulink::logging {

namespace {

constexpr const char kDefaultDir[] = "/tmp/";
constexpr const char kLogName[] = "mqtt_run.log";
constexpr const char kArchiveName[] = "mqtt_run.zip";
constexpr const char kArchiveTemp[] = "mqtt_run.zip.tmp";
constexpr const char kHeaderFormat[] = "\n[%04d-%02d-%02d %02d:%02d:%02d %s      %d]";
// The directory with the longer of the two names must fit a 512-byte path buffer.
constexpr size_t kMaxDirLength = 512 - sizeof kLogName;
// The entry buffer less the terminator and one byte: an entry holds at most this much.
constexpr size_t kMaxEntry = kRunLogEntryBuffer - 2;

struct RunLogState {
  std::mutex mutex;  // directory text, size check, rotation and append
  std::string dir = kDefaultDir;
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

// Size of the log itself: a symlink planted at its path is never measured through, so
// it cannot make the rotation archive the file it points to.
long log_size(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long>(st.st_size);
}

// Archives the full log into a temporary archive and moves it over the old one only
// when zip succeeded, so a missing or failing zip never costs the previous archive.
// -y stores a symlink as a link: a log swapped for one is never archived through it.
void rotate(const std::string& dir) {
  const std::string log = platform::system_path(dir + kLogName);
  const std::string archive = platform::system_path(dir + kArchiveName);
  const std::string temp = platform::system_path(dir + kArchiveTemp);
  ::unlink(temp.c_str());
  const int status = platform::run_program({"zip", "-q", "-y", temp, log});
  records::count(records::Health::log_rotations);
  if (status != 0 || ::rename(temp.c_str(), archive.c_str()) != 0) {
    records::count(records::Health::archive_failures);
    std::fprintf(stderr, "run log: zip failed (status %d), previous archive kept\n", status);
    ::unlink(temp.c_str());
  }
  // The full log goes either way: /tmp is RAM on the unit and must stay bounded.
  ::unlink(log.c_str());
}

// Called with the lock held, so two threads crossing the limit together archive once.
void LOG_FILE_CHECK(const std::string& dir) {
  if (log_size(platform::system_path(dir + kLogName)) > kRunLogSizeLimit) rotate(dir);
}

int write_sulog_to_file(const std::string& path, const char* entry, size_t len) {
  platform::UniqueFd fd = platform::open_file(path, O_RDWR | O_APPEND | O_CREAT, 0700);
  if (!fd.valid()) {
    std::perror("open");
    return -1;
  }
  platform::write_all(fd.get(), entry, len);
  return 1;
}

size_t clamp_length(int written, size_t room) {
  return written < 0 ? 0 : std::min(static_cast<size_t>(written), room);
}

// Header and message in buf, cut so that the entry never exceeds kMaxEntry characters.
// The entry is a text: it ends at its first zero byte.
size_t format_entry(char* buf, const char* tag, int line, const char* format, va_list args) {
  buf[0] = '\0';
  const int header =
      format_run_log_header(buf, kMaxEntry + 1, platform::system_clock().now_sec(), tag, line);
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

int format_run_log_header(char* buf, size_t size, int64_t sec, const char* tag, int line) {
  const tm local = platform::local_time(sec);
  return std::snprintf(buf, size, kHeaderFormat, local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                       tag != nullptr ? tag : "", line);
}

std::string run_log_path() {
  RunLogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return platform::system_path(su_path_check(s) + kLogName);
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
    // Checked before the entry is written: the entry that triggers a rotation opens the
    // new file.
    LOG_FILE_CHECK(dir);
    write_sulog_to_file(fsulink::platform::system_path(dir + kLogName), buf, len);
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
