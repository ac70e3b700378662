#pragma once
#include <string>
#include <string_view>

namespace cloud_console {

// Shows an AC-monitor report that came on topic. The report is plain JSON (no frame):
// {"equipmentList": [equipment...]}, each with its "pointList". Every point is shown as
// its ID, its catalogue name and its value.
void show_ac_monitor_report(const std::string& topic, std::string_view payload);

}  // namespace cloud_console
