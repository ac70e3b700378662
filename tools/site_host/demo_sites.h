#pragma once
// The two sites the host can feed: the ordinary one and the AC-monitor profile's.
#include <vector>

#include "site_host/device.h"

namespace site_host {

// The ordinary site's temperature sensor, whose over-temperature alarm follows its
// temperature and its settable threshold.
constexpr const char kSensorDevice[] = "temp-sensor-1";
constexpr const char kTemperature[] = "0418101001";
constexpr const char kOverTemperature[] = "0418103001";
constexpr const char kThreshold[] = "0418104001";

// The FSU itself, its AC meter and its temperature sensor.
std::vector<Device> demo_site();

// An AC meter and a cable temperature sensor, as the AC-monitor profile reports them.
std::vector<Device> ac_monitor_site();

}  // namespace site_host
