#pragma once
// The AC-monitor profile's point catalogue: the display names (UTF-8) of the points of an
// AC electricity meter and of the temperature sensors, by their 10-digit point IDs.
#include <array>
#include <string_view>

namespace fsulink::ac_monitor {

struct CataloguedPoint {
  std::string_view id;
  std::string_view name;
};

inline constexpr size_t kCataloguedPoints = 36;

const std::array<CataloguedPoint, kCataloguedPoints>& point_catalogue();

// The name of the point whose ID is exactly id, or the empty text.
std::string_view point_name(std::string_view id);

}  // namespace fsulink::ac_monitor
