#include "messages/message_id_store.h"

#include <cstring>
#include <mutex>

namespace fsulink::messages {

namespace {

struct Store {
  std::mutex mutex;
  char MQTT_MSGID[kMessageIdMax + 1] = {};
};

// Never destroyed: the session thread may still reply while the host process exits.
Store& store() {
  static auto* s = new Store;
  return *s;
}

}  // namespace

int Write_MQ_request_MSGID(const char* id) {
  if (id == nullptr) return -1;
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  // A held ID wins over every later request, whatever its length.
  if (s.MQTT_MSGID[0] != '\0') return -2;
  size_t len = strnlen(id, kMessageIdMax + 1);
  if (len > kMessageIdMax) return -3;
  std::memset(s.MQTT_MSGID, 0, sizeof s.MQTT_MSGID);
  std::memcpy(s.MQTT_MSGID, id, len);
  return 0;
}

std::string Return_MessageId() {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.MQTT_MSGID;
}

void Clear_MessageId() {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::memset(s.MQTT_MSGID, 0, sizeof s.MQTT_MSGID);
}

}  // namespace fsulink::messages
