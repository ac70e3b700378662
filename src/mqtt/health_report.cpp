#include "mqtt/health_report.h"

#include <cinttypes>
#include <cstdio>

#include "fsulink_version.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace fsulink::mqtt {

namespace {

using records::Health;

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
};
static_assert(sizeof kMembers / sizeof kMembers[0] == records::kHealthItems,
              "every counter has its member");

void append_member(std::string& out, const char* name, int64_t value) {
  char text[96];
  int n = std::snprintf(text, sizeof text, ",\"%s\":%" PRId64, name, value);
  if (n > 0 && static_cast<size_t>(n) < sizeof text) out.append(text, static_cast<size_t>(n));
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
  return platform::replace_file(platform::system_path(kHealthFile),
                                health_json(records::health_values(), now_sec) + "\n");
}

void HealthFileSchedule::step(int64_t monotonic_ms, int64_t now_sec) {
  if (written_ && monotonic_ms - last_ms_ < kHealthFilePeriodMs) return;
  written_ = true;
  last_ms_ = monotonic_ms;
  write_health_file(now_sec);
}

}  // namespace fsulink::mqtt
