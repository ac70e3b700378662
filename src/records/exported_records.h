#pragma once
// The records that the C interface exports (fsulink.h) are defined in this one module,
// with the few accessors that make their shared use safe:
//   SU_ALL_Devlist  head of the registry, linked and read under the registry lock
//   SU_SET_AODO     the host's set-point callback, a pointer stored and loaded atomically
//   APP_PAR         run parameters, filled at start; the broker fields change later and
//                   are read and written under the broker lock below
//   mqtt_options    the session record filled by the session launcher
//   AC_MONITOR_PAR_STR  the AC-monitor profile's parameters, replaced whole and read
//                   under a lock of their own
#include <cstdint>
#include <string>
#include <string_view>

#include "fsulink.h"

namespace fsulink::records {

SU_SET_AODO_PROC load_set_point_callback();
void store_set_point_callback(SU_SET_AODO_PROC callback);

// Broker fields of APP_PAR, each copied or replaced whole under one small lock, so that
// the route watch never reads half an address.
std::string mqtt_host();
void set_mqtt_host(std::string_view dotted);
std::string broker_name();  // Mqtt_yuming
uint16_t broker_port();
void set_broker(std::string_view name, uint16_t port);
// Points Mqtt_yuming elsewhere and leaves mqtt_port as it is.
void set_broker_name(std::string_view name);
std::string registration_host();  // reg_host

// Replaces the whole of APP_PAR under the broker lock: two start-ups at once leave one
// of their records whole, and the broker fields are never seen half replaced.
void store_run_params(const APP_RUN_PAR_T& params);

// AC_MONITOR_PAR_STR as one whole: the plug-in's own readers never see half of a call's
// values. (A host that reads the record directly while it calls AC_MONITOR_PAR_INIT from
// another thread gets no such promise.)
AC_MONITOR_PAR_T ac_monitor_params();
void store_ac_monitor_params(const AC_MONITOR_PAR_T& params);

}  // namespace fsulink::records
