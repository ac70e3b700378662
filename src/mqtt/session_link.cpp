#include "mqtt/session_link.h"

#include <atomic>

namespace fsulink::mqtt {

namespace {

struct Link {
  // Atomic because is_session_record compares against it without the mutex; written
  // only under the mutex.
  std::atomic<MQTT_OPTIONS*> record{nullptr};
  MqttClient* client = nullptr;
};

Link& link() {
  static auto* l = new Link;  // never destroyed: the session thread outlives main()
  return *l;
}

}  // namespace

pthread_mutex_t& session_mutex() { return mqtt_options.mutex; }

bool is_session_record(const MQTT_OPTIONS* record) {
  return record != nullptr &&
         (record == &mqtt_options || record == link().record.load(std::memory_order_acquire));
}

void link_session(MQTT_OPTIONS* record) {
  link().record.store(record, std::memory_order_release);
  link().client = nullptr;
}

void unlink_session(const MQTT_OPTIONS* record) {
  if (link().record.load(std::memory_order_relaxed) != record) return;
  link().record.store(nullptr, std::memory_order_release);
  link().client = nullptr;
}

void link_client(MqttClient* client) { link().client = client; }

LinkedSession linked_session() {
  return {link().record.load(std::memory_order_acquire), link().client};
}

}  // namespace fsulink::mqtt
