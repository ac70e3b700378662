#include "config/topic_filters.h"

#include "platform/utf8.h"

namespace fsulink::config {

namespace {

constexpr const char kTooMany[] = "more than 8 filters";
constexpr const char kTooLong[] = "longer than 128 bytes";
static_assert(kMaxExtraSubscriptions == 8 && kMaxTopicFilterBytes == 128,
              "the refusal texts name the bounds");

// '+' and '#' stand for whole levels: each must be the only character of its level, and
// '#' must be the last level too.
const char* wildcard_fault(std::string_view filter) {
  size_t level_start = 0;
  for (size_t i = 0; i <= filter.size(); ++i) {
    if (i < filter.size() && filter[i] != '/') continue;
    const std::string_view level = filter.substr(level_start, i - level_start);
    const bool last = i == filter.size();
    if (level.find('#') != std::string_view::npos && (level.size() != 1 || !last)) {
      return "'#' must be the whole last level";
    }
    if (level.find('+') != std::string_view::npos && level.size() != 1) {
      return "'+' must be a whole level";
    }
    level_start = i + 1;
  }
  return nullptr;
}

}  // namespace

const char* topic_filter_fault(std::string_view filter) {
  if (filter.empty()) return "empty filter";
  if (filter.size() > kMaxTopicFilterBytes) return kTooLong;
  if (filter.find('\0') != std::string_view::npos || !platform::valid_utf8(filter)) {
    return "not UTF-8 text";
  }
  return wildcard_fault(filter);
}

TopicFilterList split_topic_filters(std::string_view list) {
  TopicFilterList out;
  for (;;) {
    const size_t comma = list.find(',');
    const std::string_view filter = list.substr(0, comma);
    if (const char* fault = topic_filter_fault(filter)) {
      out.refused.push_back({std::string(filter), fault});
    } else if (out.accepted.size() == kMaxExtraSubscriptions) {
      out.refused.push_back({std::string(filter), kTooMany});
    } else {
      out.accepted.emplace_back(filter);
    }
    if (comma == std::string_view::npos) return out;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace fsulink::config
