#include "messages/message_id_store.h"

#include <cstring>
#include <mutex>

namespace fsulink::messages {

namespace {

struct Store {
  std::mutex mutex;
  char MQTT_MSGID[kMessageIdMax + 1] = {};
};

Store& store() {
  static auto* s = new Store;
  return *s;
}

}  // namespace

int write_message_id(const char* id) {
  if (id == nullptr) return -1;
  size_t len = std::strlen(id);
  if (len > kMessageIdMax) return -3;
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.MQTT_MSGID[0] != '\0') return -2;
  std::memset(s.MQTT_MSGID, 0, sizeof s.MQTT_MSGID);
  std::memcpy(s.MQTT_MSGID, id, len);
  return 0;
}

std::string message_id() {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.MQTT_MSGID;
}

void clear_message_id() {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::memset(s.MQTT_MSGID, 0, sizeof s.MQTT_MSGID);
}

}  // namespace fsulink::messages
