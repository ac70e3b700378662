#include "logging/run_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "fsulink.h"
#include "logging/thread_buffer.h"
#include "platform/boundary.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace fsulink::logging {

namespace {

constexpr const char kDefaultDir[] = "/tmp/";
constexpr const char kLogName[] = "mqtt_run.log";
constexpr const char kArchiveName[] = "mqtt_run.zip";
constexpr const char kArchiveTemp[] = "mqtt_run.zip.tmp";
// The directory with the longer of the two names must fit a 512-byte path buffer.
constexpr size_t kMaxDirLength = 512 - sizeof kLogName;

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
const std::string& checked_dir(RunLogState& s) {
  const std::string& d = s.dir;
  if (d.empty() || d.front() != '/' || d.back() != '/' || d.size() > kMaxDirLength) {
    s.dir = kDefaultDir;
  }
  return s.dir;
}

// Archives the full log into a temporary archive and moves it over the old one only
// when zip succeeded, so a missing or failing zip never costs the previous archive.
void rotate(const std::string& dir) {
  const std::string log = platform::system_path(dir + kLogName);
  const std::string archive = platform::system_path(dir + kArchiveName);
  const std::string temp = platform::system_path(dir + kArchiveTemp);
  ::unlink(temp.c_str());
  int status = platform::run_program({"zip", "-q", temp, log});
  if (status == 0 && ::rename(temp.c_str(), archive.c_str()) == 0) {
    ::unlink(log.c_str());
    return;
  }
  std::fprintf(stderr, "run log: zip failed (status %d), previous archive kept\n", status);
  ::unlink(temp.c_str());
  // The full log still goes: /tmp is RAM on the unit and must stay bounded.
  ::unlink(log.c_str());
}

void check_size(const std::string& dir) {
  if (file_size(platform::system_path(dir + kLogName)) > kRunLogSizeLimit) rotate(dir);
}

void append(const std::string& path, const char* entry, size_t len) {
  platform::UniqueFd fd = platform::open_file(path, O_RDWR | O_APPEND | O_CREAT, 0700);
  if (!fd.valid()) {
    std::perror("open");
    return;
  }
  platform::write_all(fd.get(), entry, len);
}

size_t format_entry(char* buf, const char* tag, int line, const char* format, va_list args) {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  int header = std::snprintf(buf, kRunLogEntryBuffer - 1, "\n[%04d-%02d-%02d %02d:%02d:%02d %s      %d]",
                             local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                             local.tm_min, local.tm_sec, tag != nullptr ? tag : "", line);
  size_t used = std::min<size_t>(header < 0 ? 0 : static_cast<size_t>(header), kRunLogEntryBuffer - 2);
  if (format != nullptr && used < kRunLogEntryBuffer - 2) {
    std::vsnprintf(buf + used, kRunLogEntryBuffer - 1 - used, format, args);
  }
  buf[kRunLogEntryBuffer - 2] = '\0';
  return std::strlen(buf);
}

}  // namespace

std::string run_log_path() {
  RunLogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return platform::system_path(checked_dir(s) + kLogName);
}

std::string run_log_archive_path() {
  RunLogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return platform::system_path(checked_dir(s) + kArchiveName);
}

long file_size(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long>(st.st_size);
}

}  // namespace fsulink::logging

using namespace fsulink::logging;

extern "C" FSULINK_API int SULOG_WRITE(const char* tag, int line, const char* format, ...) {
  char* buf = thread_buffer<kRunLogEntryBuffer, EntryTag>();
  va_list args;
  va_start(args, format);
  size_t len = format_entry(buf, tag, line, format, args);
  va_end(args);

  std::fwrite(buf, 1, len, stdout);

  return fsulink::platform::guarded("SULOG_WRITE", 1, [&] {
    RunLogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const std::string dir = checked_dir(s);
    // Checked before the entry is written: the entry that triggers a rotation opens the
    // new file. Inside the lock, so two threads crossing the limit archive once.
    check_size(dir);
    append(fsulink::platform::system_path(dir + kLogName), buf, len);
    return 1;
  });
}

extern "C" FSULINK_API void SULOG_set_path(const char* directory) {
  fsulink::platform::guarded_void("SULOG_set_path", [&] {
    RunLogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.dir = directory != nullptr ? directory : "";
  });
}
