#include "site_host/demo_sites.h"

#include "fsulink.h"

namespace site_host {

namespace {

// The AC-monitor profile reports only AC meters (IDs beginning "16") and temperature
// sensors ("999"), so its site holds nothing else, not even an FSU device: the meter is
// the main device. Point IDs are those of the profile's catalogue, but for the sensor's
// settable threshold, which the catalogue does not name.
constexpr const char kAcMeterDevice[] = "1600000001";
constexpr const char kAcSensorDevice[] = "9990000001";

}  // namespace

std::vector<Device> demo_site() {
  std::vector<Device> site;
  // Index 0, the main device: the FSU's own signals.
  site.push_back(
      {"fsu-main",
       "FSU-2000",
       "field supervision unit",
       {
           {"0199001001", "uptime s", SIG_TYPE_INT, SIG_KIND_DEC3, counter(0, 1), ""},
           {"0199002001", "cpu temp", SIG_TYPE_FLOAT, SIG_KIND_DEC3, wave(41, 3, 40), ""},
           {"0199003001", "door open", SIG_TYPE_INT, SIG_KIND_EVENT,
            [](long tick) { return int_text((tick / 15) % 2); }, ""},
           {"0199004001", "firmware", SIG_TYPE_STRING, SIG_KIND_DEC6, fixed("FSU-2.4.1"), ""},
           {"0199005001", "uplink", SIG_TYPE_STRING, 1, fixed("4G"), ""},
       }});
  site.push_back(
      {"ac-meter-1",
       "ACM-3P",
       "AC distribution meter",
       {
           {"0401101001", "Ua V", SIG_TYPE_FLOAT, SIG_KIND_DEC3, wave(230, 2.0, 17), ""},
           {"0401102001", "Ub V", SIG_TYPE_FLOAT, SIG_KIND_DEC3, wave(229, 2.5, 23), ""},
           {"0401103001", "Uc V", SIG_TYPE_FLOAT, SIG_KIND_DEC3, wave(231, 1.5, 29), ""},
           {"0401104001", "Ia A", SIG_TYPE_FLOAT, SIG_KIND_DEC6, wave(12, 1.5, 11), ""},
           {"0401105001", "Ib A", SIG_TYPE_FLOAT, SIG_KIND_DEC6, wave(11, 1.2, 13), ""},
           {"0401106001", "Ic A", SIG_TYPE_FLOAT, SIG_KIND_DEC6, wave(13, 1.0, 19), ""},
           {"0401107001", "freq Hz", SIG_TYPE_FLOAT, SIG_KIND_CHANGE, wave(50, 0.05, 7), ""},
           {"0401108001", "energy kWh", SIG_TYPE_INT, SIG_KIND_DEC3, counter(18250, 2), ""},
       }});
  site.push_back(
      {kSensorDevice,
       "TH-200",
       "room temperature sensor",
       {
           {kTemperature, "temp C", SIG_TYPE_FLOAT, SIG_KIND_DEC3, wave(26.5, 3, 60), ""},
           {"0418102001", "humidity %", SIG_TYPE_FLOAT, SIG_KIND_DEC6, wave(45, 5, 37), ""},
           // Follows the temperature and the threshold; filled in by Site::sample.
           {kOverTemperature, "over-temp alarm", SIG_TYPE_INT, SIG_KIND_EVENT, {}, "0"},
           {kThreshold, "alarm threshold C (settable)", SIG_TYPE_FLOAT, SIG_KIND_DEC3, {}, "28.00"},
           {"0418105001", "model", SIG_TYPE_STRING, 5, fixed("TH-200 rev B"), ""},
       }});
  return site;
}

std::vector<Device> ac_monitor_site() {
  std::vector<Device> site;
  site.push_back(
      {kAcMeterDevice,
       "ACM-3P",
       "AC distribution meter",
       {
           {"0416001001", "power failure alarm", SIG_TYPE_INT, SIG_KIND_EVENT, fixed("0"), ""},
           {"0416104001", "Ua V", SIG_TYPE_FLOAT, SIG_KIND_DEC3, wave(230, 2.0, 17), ""},
           {"0416105001", "Ub V", SIG_TYPE_FLOAT, SIG_KIND_DEC3, wave(229, 2.5, 23), ""},
           {"0416106001", "Uc V", SIG_TYPE_FLOAT, SIG_KIND_DEC3, wave(231, 1.5, 29), ""},
           {"0416107001", "Ia A", SIG_TYPE_FLOAT, SIG_KIND_DEC6, wave(12, 1.5, 11), ""},
           {"0416170001", "P kW", SIG_TYPE_FLOAT, SIG_KIND_DEC3, wave(8.2, 0.6, 13), ""},
           {"0416117001", "PF", SIG_TYPE_FLOAT, SIG_KIND_DEC3, wave(0.95, 0.02, 31), ""},
           {"0416118001", "F Hz", SIG_TYPE_FLOAT, SIG_KIND_DEC3, wave(50, 0.05, 7), ""},
           {"0416179001", "energy kWh", SIG_TYPE_INT, SIG_KIND_DEC3, counter(18250, 2), ""},
       }});
  site.push_back(
      {kAcSensorDevice,
       "TC-4",
       "cable temperature sensor",
       {
           {"0418101002", "phase A cable C", SIG_TYPE_FLOAT, SIG_KIND_DEC3, wave(34, 3, 60), ""},
           {"0418101003", "phase B cable C", SIG_TYPE_FLOAT, SIG_KIND_DEC3, wave(33, 3, 47), ""},
           {"0418101004", "phase C cable C", SIG_TYPE_FLOAT, SIG_KIND_DEC3, wave(35, 3, 53), ""},
           {"0418101005", "neutral C", SIG_TYPE_FLOAT, SIG_KIND_DEC3, wave(30, 2, 41), ""},
           {kThreshold, "alarm threshold C (settable)", SIG_TYPE_FLOAT, SIG_KIND_DEC3, {}, "60.00"},
       }});
  return site;
}

}  // namespace site_host
