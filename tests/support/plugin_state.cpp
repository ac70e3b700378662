/*
 * Writes default values over the process-wide records one after another, so that nothing a test
 * case stored is seen by the next.
 */
#include "support/plugin_state.h"

#include <cstring>

#include "fsulink.h"
#include "messages/message_id_store.h"
#include "mqtt/session_launcher.h"
#include "platform/rate_limit.h"
#include "records/broker_tls.h"
#include "records/exported_records.h"
#include "records/health_counters.h"
#include "records/link_options.h"
#include "registry/registry_store.h"

namespace fsulink::testing {

namespace {

// The session mutex is kept: a case's threads that are still winding down may hold it.
void reset_session_record() {
  MQTT_OPTIONS fresh{};
  fresh.client = nullptr;
  fresh.qos = 1;
  // The assignment below overwrites the whole record, so the live mutex's bytes are put into the
  // fresh copy first.
  std::memcpy(&fresh.mutex, &mqtt_options.mutex, sizeof fresh.mutex);
  mqtt_options = fresh;
}

}  // namespace

void reset_plugin_state() {
  registry::plugin_store().forget_all();
  APP_PAR = {};
  records::store_ac_monitor_params(AC_MONITOR_PAR_T{});
  records::store_broker_tls(records::BrokerTls{});
  reset_session_record();
  records::store_set_point_callback(nullptr);
  messages::clear_message_id();
  records::reset_health();
  records::store_link_options(records::LinkOptions{});
  mqtt::forget_launched_session();
  SULOG_set_path("/tmp/");
  WEB_LOG_WRITE("%s", "");
  // Counted up rather than set to a fixed value, so that the epoch differs from the one before the
  // reset.
  ++platform::g_rate_limit_epoch;
}

}  // namespace fsulink::testing
