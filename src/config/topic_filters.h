#pragma once
// The further subscriptions of "/etc/mqtt_par.set" (mqtt_extra_subscriptions): MQTT topic
// filters, separated by commas, that the session subscribes to on every connect after its
// own two. A broker that delivers only what a client subscribed to (Mosquitto) brings the
// ctiot property requests to the unit only through such a filter. Each filter is checked
// here once, so a bad one is refused with its reason instead of being sent to the broker
// at every connect.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fsulink::config {

inline constexpr size_t kMaxExtraSubscriptions = 8;
inline constexpr size_t kMaxTopicFilterBytes = 128;

// Why filter is not a usable topic filter, or nullptr when it is one: not empty, at most
// kMaxTopicFilterBytes, UTF-8 without a zero byte, '+' only as a whole level and '#' only
// as the whole last level.
const char* topic_filter_fault(std::string_view filter);

struct RefusedFilter {
  std::string filter;
  const char* reason;
};

struct TopicFilterList {
  std::vector<std::string> accepted;  // in the order written
  std::vector<RefusedFilter> refused;
};

// The comma-separated list as written; beyond kMaxExtraSubscriptions accepted filters the
// rest are refused.
TopicFilterList split_topic_filters(std::string_view list);

}  // namespace fsulink::config
