// The health report for the host: the same JSON text as the health file, copied into the
// host's buffer.
#include <algorithm>
#include <cstring>
#include <string>

#include "fsulink.h"
#include "mqtt/health_report.h"
#include "platform/boundary.h"
#include "platform/clock.h"
#include "records/health_counters.h"

extern "C" FSULINK_API int SU_MQTT_HEALTH_JSON(char* buffer, int length) {
  return fsulink::platform::guarded("SU_MQTT_HEALTH_JSON", 0, [&] {
    if (buffer == nullptr || length <= 0) return 0;
    const size_t size = static_cast<size_t>(length);
    std::memset(buffer, 0, size);
    const std::string text = fsulink::mqtt::health_json(
        fsulink::records::health_values(), fsulink::platform::system_clock().now_sec());
    // One byte stays for the terminator; a short buffer gets what fits (the text is ASCII).
    text.copy(buffer, std::min(text.size(), size - 1));
    return 0;
  });
}
