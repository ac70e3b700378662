#include "records/exported_records.h"

#include <cstring>
#include <mutex>

#include "records/text_field.h"

extern "C" {
FSULINK_API DevListNode* SU_ALL_Devlist = nullptr;
FSULINK_API SU_SET_AODO_PROC SU_SET_AODO = nullptr;
FSULINK_API APP_RUN_PAR_T APP_PAR = {};
FSULINK_API AC_MONITOR_PAR_T AC_MONITOR_PAR_STR = {};
// qos starts at 1; every other field at zero. Its mutex is the one session mutex of the
// process (the session thread's own uploads and downlink handling hold it too), and it is
// recursive: the host's set-point callback runs on the session thread under it, and an
// uplink the host sends from inside the callback takes it again instead of waiting for
// itself.
// clang-format off
FSULINK_API MQTT_OPTIONS mqtt_options = {
    nullptr, PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP, {}, {}, {}, {}, {}, {}, {}, {}, {}, 1,
    0, 0, 0, 0, 0, 0, 0, 0};
// clang-format on
}

namespace fsulink::records {

namespace {

std::mutex& broker_lock() {
  static auto* m = new std::mutex;
  return *m;
}

std::mutex& ac_monitor_lock() {
  static auto* m = new std::mutex;
  return *m;
}

}  // namespace

SU_SET_AODO_PROC load_set_point_callback() {
  return __atomic_load_n(&SU_SET_AODO, __ATOMIC_ACQUIRE);
}

void store_set_point_callback(SU_SET_AODO_PROC callback) {
  __atomic_store_n(&SU_SET_AODO, callback, __ATOMIC_RELEASE);
}

std::string mqtt_host() {
  std::lock_guard<std::mutex> lock(broker_lock());
  return std::string(field_text(APP_PAR.MQTT_HOST));
}

void set_mqtt_host(std::string_view dotted) {
  std::lock_guard<std::mutex> lock(broker_lock());
  copy_field(APP_PAR.MQTT_HOST, dotted);
}

std::string broker_name() {
  std::lock_guard<std::mutex> lock(broker_lock());
  return std::string(field_text(APP_PAR.Mqtt_yuming));
}

uint16_t broker_port() {
  std::lock_guard<std::mutex> lock(broker_lock());
  return APP_PAR.mqtt_port;
}

void set_broker(std::string_view name, uint16_t port) {
  std::lock_guard<std::mutex> lock(broker_lock());
  copy_field(APP_PAR.Mqtt_yuming, name);
  APP_PAR.mqtt_port = port;
}

void store_run_params(const APP_RUN_PAR_T& params) {
  std::lock_guard<std::mutex> lock(broker_lock());
  std::memcpy(&APP_PAR, &params, sizeof APP_PAR);
}

void set_broker_name(std::string_view name) {
  std::lock_guard<std::mutex> lock(broker_lock());
  copy_field(APP_PAR.Mqtt_yuming, name);
}

std::string registration_host() {
  std::lock_guard<std::mutex> lock(broker_lock());
  return std::string(field_text(APP_PAR.reg_host));
}

AC_MONITOR_PAR_T ac_monitor_params() {
  std::lock_guard<std::mutex> lock(ac_monitor_lock());
  return AC_MONITOR_PAR_STR;
}

void store_ac_monitor_params(const AC_MONITOR_PAR_T& params) {
  std::lock_guard<std::mutex> lock(ac_monitor_lock());
  AC_MONITOR_PAR_STR = params;
}

}  // namespace fsulink::records
