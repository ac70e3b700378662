#include "site_host/site.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fsulink.h"
#include "site_host/demo_sites.h"

namespace site_host {

namespace {

const char* type_name(int type) {
  switch (type) {
    case SIG_TYPE_FLOAT:
      return "float";
    case SIG_TYPE_STRING:
      return "string";
    case SIG_TYPE_INT:
      return "int";
    default:
      return "?";
  }
}

bool parses_as(int type, const std::string& text) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  if (type == SIG_TYPE_FLOAT) {
    double v = std::strtod(text.c_str(), &end);
    return errno == 0 && *end == '\0' && std::isfinite(v);
  }
  if (type == SIG_TYPE_INT) {
    long v = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0' && v >= INT32_MIN && v <= INT32_MAX;
  }
  return true;
}

}  // namespace

std::vector<Reading> Site::sample(long tick) {
  std::lock_guard<std::mutex> hold(mutex_);
  for (Device& d : devices_) {
    for (Signal& s : d.signals) {
      if (s.sample) s.value = s.sample(tick);
    }
  }
  update_alarm_locked();
  std::vector<Reading> out;
  for (const Device& d : devices_) {
    for (const Signal& s : d.signals) out.push_back({d.id, s.id, s.type, s.kind, s.value});
  }
  return out;
}

std::pair<std::optional<Reading>, const char*> Site::apply(const char* device, const char* signal,
                                                           const char* value) {
  std::lock_guard<std::mutex> hold(mutex_);
  Device* d = device_locked(device);
  Signal* s = d != nullptr ? find_locked(d->id.c_str(), signal) : nullptr;
  if (s == nullptr) return {std::nullopt, "no such signal"};
  if (s->sample) return {std::nullopt, "read-only signal"};
  if (!parses_as(s->type, value)) return {std::nullopt, "not a value of its type"};
  s->value = value;
  return {Reading{d->id, signal, s->type, s->kind, s->value}, nullptr};
}

void Site::describe(HostOutput& output) {
  std::lock_guard<std::mutex> hold(mutex_);
  for (const Device& d : devices_) {
    std::string list;
    for (const Signal& s : d.signals) {
      if (!list.empty()) list += ", ";
      list +=
          s.id + " " + s.what + " (" + type_name(s.type) + ", kind " + std::to_string(s.kind) + ")";
    }
    output.line("device %s, %s: %s", d.id.c_str(), d.name.c_str(), list.c_str());
  }
}

std::vector<Device> Site::attributes() {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<Device> out;
  for (const Device& d : devices_) out.push_back({d.id, d.product, d.name, {}});
  return out;
}

Device* Site::device_locked(const char* id_or_product) {
  for (Device& d : devices_) {
    if (d.id == id_or_product) return &d;
  }
  for (Device& d : devices_) {
    if (d.product == id_or_product) return &d;
  }
  return nullptr;
}

// The over-temperature alarm follows the temperature and the threshold.
void Site::update_alarm_locked() {
  Signal* alarm = find_locked(kSensorDevice, kOverTemperature);
  Signal* temperature = find_locked(kSensorDevice, kTemperature);
  Signal* threshold = find_locked(kSensorDevice, kThreshold);
  if (alarm == nullptr || temperature == nullptr || threshold == nullptr) return;
  alarm->value = std::strtod(temperature->value.c_str(), nullptr) >
                         std::strtod(threshold->value.c_str(), nullptr)
                     ? "1"
                     : "0";
}

Signal* Site::find_locked(const char* device, const char* signal) {
  for (Device& d : devices_) {
    if (d.id != device) continue;
    for (Signal& s : d.signals) {
      if (s.id == signal) return &s;
    }
  }
  return nullptr;
}

}  // namespace site_host
