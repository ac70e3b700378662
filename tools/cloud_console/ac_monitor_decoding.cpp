/*
 * Turns one AC-monitor JSON report into console lines: a heading, one line per equipment, and an
 * indented line per point. The parsed tree is held by show_ac_monitor_report, and the helpers only
 * borrow pointers into it. Missing names and values become placeholders, while a payload without
 * an "equipmentList" array is printed raw.
 */
#include "cloud_console/ac_monitor_decoding.h"

#include "cloud_console/console_output.h"
#include "cloud_console/json.h"

namespace cloud_console {

namespace {

// A point's value as the report carries it: a number, an integer or a text; "-" for a
// point without "pointValue".
std::string point_value_text(json_object* point) {
  json_object* v = nullptr;
  if (!json_object_object_get_ex(point, "pointValue", &v)) return "-";
  // The text belongs to the JSON object, so the std::string copy is what the caller may keep.
  // Strings keep their JSON quotes.
  return json_object_to_json_string_ext(v, kFlat);
}

// One equipment of a report, with its points.
void show_equipment(json_object* equipment) {
  say("  %s %s (equipment type %s)", or_unknown(member_text(equipment, "equipmentName")),
      or_unknown(member_text(equipment, "equipmentUuid")),
      or_unknown(member_text(equipment, "equipmentTypeUuid")));
  json_object* points = nullptr;
  // An equipment without a point array still has its heading line shown.
  if (!json_object_object_get_ex(equipment, "pointList", &points) ||
      !json_object_is_type(points, json_type_array)) {
    return;
  }
  for (size_t j = 0; j < json_object_array_length(points); ++j) {
    json_object* point = json_object_array_get_idx(points, j);
    // An absent name and an empty one are shown alike.
    const char* point_name = member_text(point, "pointName");
    say("    %s %s = %s", or_unknown(member_text(point, "pointUuid")),
        point_name != nullptr && point_name[0] != '\0' ? point_name : "(not catalogued)",
        point_value_text(point).c_str());
  }
}

}  // namespace

void show_ac_monitor_report(const std::string& topic, std::string_view payload) {
  Json report = parse_json(payload);
  json_object* list = nullptr;
  if (!report || !json_object_object_get_ex(report.get(), "equipmentList", &list) ||
      !json_object_is_type(list, json_type_array)) {
    // The payload carries its length and need not end in a null byte, hence "%.*s".
    say("AC-monitor report on %s of %zu bytes is not a report: %.*s", topic.c_str(), payload.size(),
        static_cast<int>(payload.size()), payload.data());
    return;
  }
  say("AC-monitor report on %s, %zu bytes, %zu equipment:", topic.c_str(), payload.size(),
      json_object_array_length(list));
  for (size_t i = 0; i < json_object_array_length(list); ++i) {
    show_equipment(json_object_array_get_idx(list, i));
  }
}

}  // namespace cloud_console
