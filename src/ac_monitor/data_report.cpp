#include "ac_monitor/data_report.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "ac_monitor/point_catalogue.h"
#include "messages/ctiot/uplink_edge.h"
#include "messages/decimal_text.h"
#include "platform/boundary.h"
#include "records/exported_records.h"
#include "records/text_field.h"
#include "registry/registry.h"

namespace fsulink::ac_monitor {

namespace {

using messages::json_add_new;
using messages::json_add_string;
using messages::json_append;
using messages::json_checked;
using messages::json_new_array;
using messages::json_new_object;
using messages::JsonPtr;
using records::field_text;

constexpr const char kReportTag[] = "AC_MONITOR_DATA_REPORT";
constexpr const char kTopicTag[] = "topic";
constexpr const char kDepthTag[] = "signal depth";
constexpr const char kPubInfoTag[] = "mq pub info";

// The equipment name depends on the kind alone: two meters carry the same name and differ in
// equipmentUuid.
constexpr const char kMeterName[] = "交流电表";
constexpr const char kSensorName[] = "温湿度";

// Keys as the AC-monitor platform reads them.
constexpr const char kEquipmentList[] = "equipmentList";
constexpr const char kEquipmentUuid[] = "equipmentUuid";
constexpr const char kEquipmentTypeUuid[] = "equipmentTypeUuid";
constexpr const char kEquipmentName[] = "equipmentName";
constexpr const char kPointList[] = "pointList";
constexpr const char kPointUuid[] = "pointUuid";
constexpr const char kPointName[] = "pointName";
constexpr const char kPointValue[] = "pointValue";
constexpr const char kPointTypeUuid[] = "pointTypeUuid";

// A float as the shortest number that reads back as that float: the host fed a decimal
// text, and the double's own digits (230.72000122070312 for 230.72) are noise.
JsonPtr float_number(float value) {
  char text[messages::kDecimalTextSize];
  messages::shortest_float_text(value, text);
  return json_checked(json_object_new_double_s(static_cast<double>(value), text));
}

// The value by its type; null for a type the report does not carry, and for a float
// that is no number (json-c would write NaN or Infinity, which no JSON reader takes).
// Expects the registry lock held: a text value is read in place.
JsonPtr point_value(const SignalListNode& sig) {
  switch (sig.type) {
    case SIG_TYPE_FLOAT:
      if (!std::isfinite(sig.value.v)) return nullptr;
      return float_number(sig.value.v);
    case SIG_TYPE_INT:
      return json_checked(json_object_new_int(sig.value.iv));
    case SIG_TYPE_STRING:
      return json_checked(json_object_new_string(registry::text_value_locked(&sig)));
    default:
      return nullptr;
  }
}

JsonPtr point_object(const SignalListNode& sig, std::string_view point_type) {
  JsonPtr point = json_new_object();
  std::string_view id = field_text(sig.sID);
  json_add_string(point.get(), kPointUuid, id);
  json_add_string(point.get(), kPointName, point_name(id));
  // A signal without a usable value still appears as a point; its pointValue key is left out, not
  // written as null.
  if (JsonPtr value = point_value(sig)) json_add_new(point.get(), kPointValue, std::move(value));
  json_add_string(point.get(), kPointTypeUuid, point_type);
  return point;
}

// The device's equipment object; null for a device of no reportable kind. Expects the
// registry lock held.
JsonPtr equipment_object(const DevListNode& dev, const AC_MONITOR_PAR_T& params) {
  std::string_view id = field_text(dev.Devid);
  const DeviceKind kind = device_kind(id);
  if (kind == DeviceKind::not_reportable) return nullptr;
  const bool meter = kind == DeviceKind::meter;
  // One point type serves the whole device, whatever each signal measures.
  std::string_view point_type =
      meter ? field_text(params.MeterType) : field_text(params.SensorType);
  JsonPtr equipment = json_new_object();
  json_add_string(equipment.get(), kEquipmentUuid, id);
  json_add_string(equipment.get(), kEquipmentTypeUuid, field_text(params.DeviceType));
  json_add_string(equipment.get(), kEquipmentName, meter ? kMeterName : kSensorName);
  JsonPtr points = json_new_array();
  // Taken before the move, which leaves points empty; the pointer stays good because equipment now
  // owns the array.
  json_object* list = points.get();
  json_add_new(equipment.get(), kPointList, std::move(points));
  // The walk ends at the list's end or after signal_count nodes, whichever comes first: a count of
  // 3 on a list of 5 gives three points, and a count of 0 an empty pointList.
  const int count = dev.signal_count;
  int j = 0;
  for (const SignalListNode* sig = dev.signal_list; sig != nullptr && j < count;
       sig = sig->next, ++j) {
    json_append(list, point_object(*sig, point_type));
  }
  return equipment;
}

}  // namespace

// substr gives what there is of a shorter ID, so "" or "1" simply compares unequal and counts as
// not reportable.
DeviceKind device_kind(std::string_view dev_id) {
  if (dev_id.substr(0, 2) == "16") return DeviceKind::meter;
  if (dev_id.substr(0, 3) == "999") return DeviceKind::sensor;
  return DeviceKind::not_reportable;
}

BuiltReport build_report(const AC_MONITOR_PAR_T& params) {
  BuiltReport report;
  JsonPtr root = json_new_object();
  JsonPtr list_owner = json_new_array();
  json_object* list = list_owner.get();
  json_add_new(root.get(), kEquipmentList, std::move(list_owner));
  registry::Lock lock;
  const int depth = registry::device_count_locked();
  report.log.add(kDepthTag, __LINE__, "signal depth:%d\r\n", depth);
  for (int i = 0; i < depth; ++i) {
    // An empty slot is passed over; unlike a device of unknown kind, it does not end the report.
    const DevListNode* dev = registry::device_at_locked(i);
    if (dev == nullptr) continue;
    // Logged before the kind is examined, so the last DevID line names the device that stopped a
    // report.
    std::string_view id = field_text(dev->Devid);
    report.log.add(kDepthTag, __LINE__, "DevID:%.*s|%d\r\n", static_cast<int>(id.size()), id.data(),
                   dev->signal_count);
    JsonPtr equipment = equipment_object(*dev, params);
    // Everything built so far is dropped: with IDs beginning "16", "999" and "17", the third
    // discards the first two. The log lines survive in report.
    if (!equipment) return report;
    json_append(list, std::move(equipment));
  }
  // Set only after the full walk, so a non-null root means a complete report. With no devices it
  // holds an empty equipmentList and is still published.
  report.root = std::move(root);
  return report;
}

int data_report(MQTT_OPTIONS* session, int* mqtt_socket, int qos, const char* topic,
                su_mqtt_publish_fn publish) {
  if (topic == nullptr || publish == nullptr) {
    SULOG_WRITE(kReportTag, __LINE__, "%s, nothing reported\r\n",
                topic == nullptr ? "no topic" : "no publish function");
    return kReportFailed;
  }
  SULOG_WRITE(kTopicTag, __LINE__, "topic:%s\r\n", topic);
  BuiltReport report = build_report(records::ac_monitor_params());
  report.log.write();
  if (!report.root) return kReportFailed;
  std::string_view text = messages::json_text(report.root.get());
  if (text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    SULOG_WRITE(kReportTag, __LINE__, "report of %zu bytes too large, nothing sent\r\n",
                text.size());
    return kReportFailed;
  }
  std::printf("String_out=%.*s\r\n", static_cast<int>(text.size()), text.data());
  std::fflush(stdout);
  int rc = 0;
  {
    // The session's own publishes run under this mutex, and its client handle leaves the
    // record under it, so the handle stays valid while it is used here. The registry lock
    // is no longer held: the lock order holds.
    const platform::MutexHold serialised = messages::ctiot::hold_session(session, kReportTag);
    if (!serialised.held()) return kReportFailed;
    rc = publish(session, mqtt_socket, qos, topic, text.data(), static_cast<int>(text.size()));
  }
  SULOG_WRITE(kPubInfoTag, __LINE__, "%s", kReportTag);
  return rc;
}

}  // namespace fsulink::ac_monitor

extern "C" FSULINK_API int AC_MONITOR_DATA_REPORT(MQTT_OPTIONS* session, int* mqtt_socket, int qos,
                                                  const char* topic, su_mqtt_publish_fn publish) {
  return fsulink::platform::guarded(
      "AC_MONITOR_DATA_REPORT", fsulink::ac_monitor::kReportFailed,
      [&] { return fsulink::ac_monitor::data_report(session, mqtt_socket, qos, topic, publish); });
}
