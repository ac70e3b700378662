#pragma once
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "site_host/device.h"
#include "site_host/host_output.h"
#include "site_host/reading.h"

namespace site_host {

// The site's devices and their current values. The main loop samples it, the set-point
// callback writes it from the plug-in's session thread, so every access holds its lock.
class Site {
 public:
  explicit Site(std::vector<Device> devices) : devices_(std::move(devices)) {}

  // Every signal's value at tick, alarms updated.
  std::vector<Reading> sample(long tick);

  // The set point as the host applies it: only settings are writable, and the value must
  // read as the signal's type. Returns the reading to push back, or the refusal reason.
  // A set-point command names the device by its ID, a ctiot property write by the
  // product text the host gave it; the reading names the device by its ID.
  std::pair<std::optional<Reading>, const char*> apply(const char* device, const char* signal,
                                                       const char* value);

  // A line per device, listing its signals.
  void describe(HostOutput& output);

  // The devices without their signals: what the host gives as attributes.
  std::vector<Device> attributes();

 private:
  Device* device_locked(const char* id_or_product);
  void update_alarm_locked();
  Signal* find_locked(const char* device, const char* signal);

  std::mutex mutex_;
  std::vector<Device> devices_;
};

}  // namespace site_host
