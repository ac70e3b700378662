#include "config/link_settings.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "config/par_reader.h"
#include "config/run_params.h"
#include "config/topic_filters.h"
#include "fsulink.h"
#include "logging/archive_generations.h"
#include "logging/log_escape.h"

namespace fsulink::config {

namespace {

constexpr const char kLogTag[] = "APP_RUN_PAR_INIT";

// The number written for key, within [low, high]; nullopt when the key is missing or
// empty. A value outside the range is logged with the one used instead.
std::optional<int64_t> number(const std::string& path, const char* key, int64_t low, int64_t high) {
  std::optional<std::string> raw = read_par(path, key);
  if (!raw || raw->empty()) return std::nullopt;
  // Text without digits parses to 0 and is then clamped: "abc" for mqtt_history_kib becomes 1, and
  // 2000 for mqtt_history_minutes becomes 1440.
  const int64_t written = parse_decimal(*raw);
  const int64_t used = std::clamp(written, low, high);
  if (used != written) {
    SULOG_WRITE(kLogTag, __LINE__, "%s=%lld out of range, %lld used", key,
                static_cast<long long>(written), static_cast<long long>(used));
  }
  return used;
}

// The filters written, each bad one refused with its reason in the run log.
std::vector<std::string> extra_subscriptions(const std::string& path) {
  std::optional<std::string> raw = read_par(path, "mqtt_extra_subscriptions");
  if (!raw || raw->empty()) return {};
  TopicFilterList list = split_topic_filters(*raw);
  for (const RefusedFilter& r : list.refused) {
    SULOG_WRITE(kLogTag, __LINE__, "mqtt_extra_subscriptions: filter \"%s\" refused: %s",
                logging::log_escaped(r.filter).c_str(), r.reason);
  }
  std::string shown;
  for (const std::string& f : list.accepted) shown += (shown.empty() ? "" : ",") + f;
  SULOG_WRITE(kLogTag, __LINE__,
              "mqtt_extra_subscriptions: %zu filter(s) subscribed on every connect: %s",
              list.accepted.size(), logging::log_escaped(shown).c_str());
  return std::move(list.accepted);
}

// Why a history directory as written is not used; empty when it is. The path names a
// directory of the host's choosing, so it is taken as written (FSULINK_ROOT does not move
// it), but only as a whole absolute path of plain characters: a relative one would depend
// on the host's working directory, a cut one would name another directory.
std::string history_dir_refusal(const std::string& dir) {
  if (dir.front() != '/') return "not an absolute path";
  if (dir.size() > kMaxHistoryDirBytes) {
    return "longer than " + std::to_string(kMaxHistoryDirBytes) + " bytes";
  }
  const bool control = std::any_of(dir.begin(), dir.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
  return control ? "holds a control character" : "";
}

std::string history_dir(const std::string& path) {
  std::optional<std::string> raw = read_par(path, "mqtt_history_dir");
  if (!raw || raw->empty()) return {};
  const std::string why = history_dir_refusal(*raw);
  if (!why.empty()) {
    SULOG_WRITE(kLogTag, __LINE__, "mqtt_history_dir \"%s\" refused: %s; history in memory only",
                logging::log_escaped(*raw).c_str(), why.c_str());
    return {};
  }
  SULOG_WRITE(kLogTag, __LINE__, "mqtt_history_dir \"%s\": kept snapshots stored there too",
              raw->c_str());
  return std::move(*raw);
}

// More archives than the bound are refused whole rather than cut to it: /tmp is the
// unit's RAM, and such a count is a typing error more likely than a wish.
uint32_t log_archives(const std::string& path) {
  const std::optional<int64_t> v =
      number(path, "mqtt_log_archives", 1, std::numeric_limits<int64_t>::max());
  if (!v) return 1;
  if (*v > logging::kMaxLogArchives) {
    SULOG_WRITE(kLogTag, __LINE__, "mqtt_log_archives=%lld above %u, refused: 1 kept",
                static_cast<long long>(*v), logging::kMaxLogArchives);
    return 1;
  }
  if (*v > 1) SULOG_WRITE(kLogTag, __LINE__, "run-log archives=%lld", static_cast<long long>(*v));
  return static_cast<uint32_t>(*v);
}

}  // namespace

records::LinkOptions read_link_options(const std::string& path) {
  records::LinkOptions o;
  if (auto v = number(path, "mqtt_history_minutes", 0, kMaxHistoryMinutes)) {
    o.history_minutes = static_cast<uint32_t>(*v);
  }
  if (auto v = number(path, "mqtt_history_kib", 1, kMaxHistoryKib)) {
    o.history_kib = static_cast<uint32_t>(*v);
  }
  if (auto v = number(path, "mqtt_history_replay_ms", 1, 60000)) {
    o.replay_interval_ms = static_cast<uint32_t>(*v);
  }
  if (auto v = number(path, "mqtt_reconnect_jitter", 0, 1)) o.reconnect_jitter = *v == 1;
  o.extra_subscriptions = extra_subscriptions(path);
  o.history_dir = history_dir(path);
  o.log_archives = log_archives(path);
  if (o.history_minutes > 0 || o.reconnect_jitter) {
    SULOG_WRITE(kLogTag, __LINE__, "history=%u min/%u KiB replay=%u ms jitter=%d",
                o.history_minutes, o.history_kib, o.replay_interval_ms, o.reconnect_jitter ? 1 : 0);
  }
  return o;
}

}  // namespace fsulink::config
