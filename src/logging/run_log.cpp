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
#include <string_view>
#include <vector>

#include "fsulink.h"
#include "logging/log_rotation.h"
#include "logging/thread_buffer.h"
#include "platform/boundary.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/rate_limit.h"
#include "records/link_options.h"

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
// Room for the header of an entry with a tag of ordinary length, and what one takes.
constexpr size_t kMaxHeader = 255;
constexpr size_t kTypicalHeader = 64;
// While the previous archive run still goes, the log grows on; past this size the next
// rotation waits for it.
constexpr off_t kWaitForArchiveSize = 2 * kRunLogSizeLimit;

// The log file as the last entry left it.
struct OpenLog {
  platform::UniqueFd fd;
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t path_checked = 0;  // when the path was last seen to lead to it
};

struct RunLogState {
  std::mutex mutex;  // directory text, size check, rotation and append
  std::string dir = kDefaultDir;
  OpenLog log;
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

// Whether the open log is still the file at path, one regular file with one link. Its
// descriptor answers for a deleted file at every entry; whether the path still leads to
// it (a file moved away keeps its link) is looked up once a second, as that walk costs
// more than the rest of an entry.
bool still_the_log(OpenLog& log, const std::string& path) {
  if (!log.fd.valid() || log.path != path) return false;
  struct stat st {};
  const int64_t now = platform::system_clock().now_sec();
  const bool look_up_path = now != log.path_checked;
  const int rc = look_up_path ? ::lstat(path.c_str(), &st) : ::fstat(log.fd.get(), &st);
  if (rc != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_dev != log.device ||
      st.st_ino != log.inode) {
    return false;
  }
  if (look_up_path) log.path_checked = now;
  log.size = st.st_size;
  return true;
}

// Makes s.log the log at path and takes its size. The descriptor of the entry before is
// kept while it is still the log; anything else at the path is opened afresh with the
// checks of a shared file. False when the log cannot be opened.
bool open_log(RunLogState& s, const std::string& path) {
  OpenLog& log = s.log;
  if (still_the_log(log, path)) return true;
  log.fd.reset();
  platform::SharedFile file = platform::open_shared_file(path, O_RDWR | O_APPEND | O_CREAT, 0700);
  if (!file.fd.valid()) {
    platform::complain_about_file(s.complaints, path, file.problem);
    return false;
  }
  log.fd = std::move(file.fd);
  log.path = path;
  log.device = file.device;
  log.inode = file.inode;
  log.size = file.size;
  log.path_checked = platform::system_clock().now_sec();
  return true;
}

// Called with the lock held, so two threads crossing the limit together archive once.
// The size is the log's as opened for this entry: a path that is not one regular file of
// ours is never measured, moved or archived. False when no log is open afterwards.
bool LOG_FILE_CHECK(RunLogState& s, const std::string& dir) {
  if (s.log.size <= kRunLogSizeLimit) return true;
  if (s.rotation.pending() && s.log.size > kWaitForArchiveSize) s.rotation.wait();
  if (s.rotation.pending()) return true;
  const std::string path = s.log.path;
  s.log.fd.reset();
  s.rotation.start({path, platform::system_path(dir + kArchiveName),
                    platform::system_path(dir + kWorkDirName),
                    records::link_options().log_archives});
  return open_log(s, path);
}

// Appends entries (each ending at its offset in ends) with as few writes as the size
// checks allow: the size is checked before each entry, as if they were written one by
// one, so the entry that triggers a rotation opens the new file. 1 on success, -1 when
// the file cannot be opened.
int write_sulog_to_file(RunLogState& s, const std::string& dir, const char* entries,
                        const size_t* ends, size_t count) {
  if (!open_log(s, platform::system_path(dir + kLogName))) return -1;
  size_t flushed = 0;
  size_t begin = 0;
  for (size_t i = 0; i < count; ++i) {
    if (s.log.size + static_cast<off_t>(begin - flushed) > kRunLogSizeLimit) {
      platform::write_all(s.log.fd.get(), entries + flushed, begin - flushed);
      s.log.size += static_cast<off_t>(begin - flushed);
      flushed = begin;
      if (!LOG_FILE_CHECK(s, dir)) return -1;
    }
    begin = ends[i];
  }
  platform::write_all(s.log.fd.get(), entries + flushed, begin - flushed);
  return 1;
}

size_t clamp_length(int written, size_t room) {
  return written < 0 ? 0 : std::min(static_cast<size_t>(written), room);
}

// Through the clock seam and 64-bit seconds, so entries stay right past 2038.
tm local_now() { return platform::local_time(platform::system_clock().now_sec()); }

size_t format_header(char* buf, size_t size, const tm& local, const char* tag, int line) {
  const int header =
      std::snprintf(buf, size, kHeaderFormat, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                    local.tm_hour, local.tm_min, local.tm_sec, tag != nullptr ? tag : "", line);
  return clamp_length(header, size - 1);
}

// Header and message in buf, cut so that the entry never exceeds kMaxEntry characters.
// The entry is a text: it ends at its first zero byte.
size_t format_entry(char* buf, const char* tag, int line, const char* format, va_list args) {
  buf[0] = '\0';
  size_t used = format_header(buf, kMaxEntry + 1, local_now(), tag, line);
  buf[used] = '\0';
  if (format != nullptr && used < kMaxEntry) {
    used += clamp_length(std::vsnprintf(buf + used, kMaxEntry + 1 - used, format, args),
                         kMaxEntry - used);
    buf[used] = '\0';
  }
  return std::strlen(buf);
}

// The entry SULOG_WRITE(tag, line, "%s", text) makes, appended to out.
void append_entry(std::string& out, const tm& local, const RunLogText& e) {
  const size_t start = out.size();
  out.resize(start + kMaxHeader + 1);
  size_t head = format_header(&out[start], kMaxHeader + 1, local, e.tag, e.line);
  if (head == kMaxHeader) {  // a tag longer than any this system uses: as SULOG_WRITE cuts it
    out.resize(start + kMaxEntry + 1);
    head = format_header(&out[start], kMaxEntry + 1, local, e.tag, e.line);
  }
  out.resize(start + head);
  const std::string_view text = e.text.substr(0, e.text.find('\0'));
  out.append(text.substr(0, kMaxEntry - head));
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
    write_sulog_to_file(s, dir, buf, &len, 1);
  });
  va_end(args);
  return 1;
}

void fsulink::logging::write_run_log_entries(const RunLogText* entries, size_t count) {
  if (count == 0) return;
  const tm local = local_now();
  size_t room = 0;
  for (size_t i = 0; i < count; ++i) room += kTypicalHeader + entries[i].text.size();
  std::string batch;
  batch.reserve(room);
  std::vector<size_t> ends;
  ends.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    append_entry(batch, local, entries[i]);
    ends.push_back(batch.size());
  }
  std::fwrite(batch.data(), 1, batch.size(), stdout);

  RunLogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  const std::string dir = su_path_check(s);
  s.rotation.poll();
  write_sulog_to_file(s, dir, batch.data(), ends.data(), ends.size());
}

extern "C" FSULINK_API void SULOG_set_path(const char* directory) {
  fsulink::platform::guarded_void("SULOG_set_path", [&] {
    RunLogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.dir = directory != nullptr ? directory : "";
  });
}
