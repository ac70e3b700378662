/*
 * Turns a set of counter values into one line of JSON and replaces the health file with it. The
 * schedule decides when a write is due, the write takes the current counters and formats them
 * through the member table, and a failed write is explained in the run log under a rate limit.
 * Timing runs on the monotonic clock, while the wall-clock second only goes into the report.
 */
#include "mqtt/health_report.h"

#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "fsulink.h"
#include "fsulink_version.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/rate_limit.h"

namespace fsulink::mqtt {

namespace {

using records::Health;

// Ties a counter to its JSON name. The value is looked up by item, so the order of the rows sets
// only the order of the output.
struct Member {
  Health item;
  const char* name;
};

// The report's member names, written once; the README lists each of them.
constexpr Member kMembers[] = {
    {Health::connect_attempts, "connect_attempts"},
    {Health::connects, "connects"},
    {Health::connection_losses, "connection_losses"},
    {Health::last_connect_rc, "last_connect_rc"},
    {Health::last_connect_time, "last_connect_time"},
    {Health::uploads, "uploads"},
    {Health::frames_sent, "frames_sent"},
    {Health::frames_refused, "frames_refused"},
    {Health::commands_received, "commands_received"},
    {Health::commands_acknowledged, "commands_acknowledged"},
    {Health::commands_dropped, "commands_dropped"},
    {Health::commands_refused, "commands_refused"},
    {Health::replies_kept, "replies_kept"},
    {Health::replies_dropped, "replies_dropped"},
    {Health::property_requests_answered, "property_requests_answered"},
    {Health::log_rotations, "log_rotations"},
    {Health::archive_failures, "archive_failures"},
    {Health::downlink_queue_depth, "downlink_queue_depth"},
    {Health::bytes_published, "bytes_published"},
    {Health::history_snapshots_kept, "history_snapshots_kept"},
    {Health::history_snapshots_dropped, "history_snapshots_dropped"},
    {Health::history_snapshots_expired, "history_snapshots_expired"},
    {Health::history_frames_replayed, "history_frames_replayed"},
    {Health::history_snapshots_stored, "history_snapshots_stored"},
    {Health::history_bytes_stored, "history_bytes_stored"},
    {Health::messages_in_flight, "messages_in_flight"},
};
// Compares counts only: a new counter without a row stops the build, but a row repeated in place
// of another does not.
static_assert(sizeof kMembers / sizeof kMembers[0] == records::kHealthItems,
              "every counter has its member");

// Writes its own leading comma, so a member must already stand in the object. Text that would not
// fit is left out whole, never cut; the longest name in the table needs at most 26 + 4 + 20 = 50
// of the 96 bytes.
void append_member(std::string& out, const char* name, int64_t value) {
  char text[96];
  int n = std::snprintf(text, sizeof text, ",\"%s\":%" PRId64, name, value);
  if (n > 0 && static_cast<size_t>(n) < sizeof text) out.append(text, static_cast<size_t>(n));
}

constexpr char kTag[] = "health file";

// Rewritten once a minute, and a directory planted in its way stays there: a refused
// write is reported once a minute.
platform::RateLimit& complaints() {
  static platform::RateLimit limit{platform::kComplaintInterval};
  return limit;
}

// Why the file could not be replaced: a directory at its path or at its temporary name
// (which neither unlink nor rename removes), else the failed step's error.
std::string refusal(const std::string& path, int error) {
  for (const std::string& p : {path, path + ".tmp"}) {
    // lstat looks at the entry itself, so a symlink to a directory does not count as one.
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return p + " is a directory";
  }
  return std::strerror(error);
}

}  // namespace

std::string health_json(const records::HealthValues& values, int64_t now_sec) {
  std::string out = "{\"version\":" + std::to_string(kHealthReportVersion);
  append_member(out, "time", now_sec);
  out += ",\"library_version\":\"" FSULINK_VERSION_STRING "\"";
  for (const Member& m : kMembers) append_member(out, m.name, values[static_cast<size_t>(m.item)]);
  out += '}';
  return out;
}

bool write_health_file(int64_t now_sec) {
  const std::string path = platform::system_path(kHealthFile);
  if (platform::replace_file(path, health_json(records::health_values(), now_sec) + "\n")) {
    return true;
  }
  // Saved at once, because the calls that follow can overwrite errno.
  const int error = errno;
  if (complaints().allow()) {
    SULOG_WRITE(kTag, __LINE__, "%s not written: %s", path.c_str(), refusal(path, error).c_str());
  }
  return false;
}

void HealthFileSchedule::step(int64_t monotonic_ms, int64_t now_sec) {
  if (written_ && monotonic_ms - last_ms_ < kHealthFilePeriodMs) return;
  written_ = true;
  // Set before the write and whatever its result, so a failed write also waits a full period:
  // after a pass at 5000 ms, 64999 returns and 65000 writes again.
  last_ms_ = monotonic_ms;
  write_health_file(now_sec);
}

}  // namespace fsulink::mqtt
