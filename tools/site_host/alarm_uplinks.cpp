#include "site_host/alarm_uplinks.h"

#include <dlfcn.h>

#include <cstdio>

#include "site_host/library_symbol.h"

namespace site_host {

namespace {

constexpr const char kMainDevice[] = "fsu-main";
constexpr const char kChangeTopic[] = "ctiot/upload/%s/%s/%s/property/upload";
constexpr const char kEventTopic[] = "ctiot/upload/%s/%s/%s/event/upload";

}  // namespace

void AlarmUplinks::on_readings(const std::vector<Reading>& readings) {
  const Reading* changed = nullptr;
  for (const Reading& r : readings) {
    if (r.kind != SIG_KIND_EVENT) continue;
    std::string& last = last_[r.device + "/" + r.signal];
    if (!last.empty() && last != r.value && changed == nullptr) changed = &r;
    last = r.value;
  }
  if (changed == nullptr) return;
  const std::string change_topic = topic(kChangeTopic);
  const std::string event_topic = topic(kEventTopic);
  MQTT_OPTIONS* record = session_.record;
  int change_rc = change_upload_(kMainDevice, record, &record->mqtt_socket, record->qos,
                                 change_topic.c_str(), session_.publish);
  int event_rc = event_upload_(kMainDevice, record, &record->mqtt_socket, record->qos,
                               event_topic.c_str(), session_.publish);
  output_.line("alarm %s %s -> %s: ctiot change upload on %s (rc %d), event upload on %s (rc %d)",
               changed->device.c_str(), changed->signal.c_str(), changed->value.c_str(),
               change_topic.c_str(), change_rc, event_topic.c_str(), event_rc);
}

std::string AlarmUplinks::topic(const char* format) const {
  char text[300];
  std::snprintf(text, sizeof text, format, session_.record->businessId, session_.record->product,
                kMainDevice);
  return text;
}

std::optional<AlarmUplinks> load_alarm_uplinks(const std::string& library_path,
                                               HostOutput& output) {
  void* library = dlopen(library_path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return std::nullopt;
  UplinkFn change_upload = nullptr;
  UplinkFn event_upload = nullptr;
  bool ok = resolve(library, "DEV_property_upload_ALL_Change", change_upload, output);
  ok = resolve(library, "DEV_EVENT_upload_Change", event_upload, output) && ok;
  std::optional<PluginSession> session = load_plugin_session(library, output);
  if (!ok || !session) return std::nullopt;
  return AlarmUplinks(change_upload, event_upload, *session, output);
}

}  // namespace site_host
