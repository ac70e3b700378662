#include "mqtt/session_record.h"

namespace fsulink::mqtt {

// The whole record is copied (a plain C record: texts, counters, times); the mutex is
// then initialised as the copy's own, and the copy starts without a client, as the
// launcher's record never held one.
SessionRecord::SessionRecord(const MQTT_OPTIONS& launched) : record_(launched) {
  pthread_mutex_init(&record_.mutex, nullptr);
  record_.client = nullptr;
  record_.client_created = 0;
}

SessionRecord::~SessionRecord() { pthread_mutex_destroy(&record_.mutex); }

}  // namespace fsulink::mqtt
