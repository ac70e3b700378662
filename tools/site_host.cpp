// site-host: a stand-in for the FSU host program. It loads libfsulink.so the way a unit's
// host does (dlopen, then dlsym for each function: no link-time dependency on the
// library), feeds a small site whose values keep moving, accepts set points from the
// cloud through the callback, starts the plug-in and shows its status line whenever it
// changes other than in its counters.
//
// The plug-in prints every run-log entry on standard output. So that the host's own
// lines stay readable, the host keeps a private copy of its standard output for them and
// points descriptor 1 (the plug-in's stdout) at a file, /dev/null by default.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fsulink.h"
#include "stop_signals.h"

namespace {

constexpr const char kUsage[] =
    "usage: site-host [--library PATH] [--plugin-output FILE] [--ctiot-uplinks]\n"
    "                 [--register ADDRESS:PORT --register-id ID] [--ac-monitor TOPIC]\n"
    "                 [--health-every SECONDS] [--signals N]\n"
    "  --library PATH        libfsulink.so to load (default: the one of the build tree\n"
    "                        this program lies in, build/tools/.. )\n"
    "  --plugin-output FILE  where the plug-in's own standard output goes (default /dev/null)\n"
    "  --ac-monitor TOPIC    feed an AC-monitor site (an AC meter and a temperature sensor)\n"
    "                        and publish its AC-monitor report on TOPIC every DATA_PERIOD\n"
    "                        seconds of /etc/AC_MONITOR_PAR through the plug-in's session,\n"
    "                        which then connects to the broker named there\n"
    "  --register ADDRESS:PORT  first register the unit as ID at this registration server\n"
    "                        (dotted IPv4) and use the credentials it gives for the broker\n"
    "  --register-id ID      the device ID to register with\n"
    "  --ctiot-uplinks       send the ctiot change and event uploads when an alarm changes,\n"
    "                        through the plug-in's own session\n"
    "  --health-every SECONDS  show the plug-in's health counters every SECONDS seconds;\n"
    "                        SIGUSR1 shows them at once in any case\n"
    "  --signals N           feed N signals in all (up to 100000): the ordinary site, then\n"
    "                        meters of up to 100 drifting values each\n";

constexpr int kStatusBufferBytes = 1024;  // always holds the whole status text
constexpr int kHealthBufferBytes = 2048;  // always holds the whole health report

// ---- Output ------------------------------------------------------------------------

// The host's own lines, on the descriptor saved before stdout was handed to the plug-in.
// The set-point callback prints from the plug-in's session thread, the main loop from its
// own, so whole lines are written under a lock.
class HostOutput {
 public:
  explicit HostOutput(int fd) : fd_(fd) {}
  HostOutput(const HostOutput&) = delete;
  HostOutput& operator=(const HostOutput&) = delete;

  void line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char stamp[16];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);

    std::va_list args;
    va_start(args, format);
    std::va_list copy;
    va_copy(copy, args);
    int body = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text = std::string(stamp) + " host: ";
    size_t head = text.size();
    text.resize(head + static_cast<size_t>(body > 0 ? body : 0) + 1);
    std::vsnprintf(&text[head], text.size() - head, format, args);
    va_end(args);
    text.back() = '\n';

    std::lock_guard<std::mutex> hold(mutex_);
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
      ssize_t n = write(fd_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      p += n;
      left -= static_cast<size_t>(n);
    }
  }

 private:
  int fd_;
  std::mutex mutex_;
};

// Saves the current stdout for the host and points descriptor 1 at path.
std::optional<int> hand_stdout_to_plugin(const std::string& path) {
  int own = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (own < 0) return std::nullopt;
  int file = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (file < 0 || dup2(file, STDOUT_FILENO) < 0) {
    if (file >= 0) close(file);
    close(own);
    return std::nullopt;
  }
  close(file);
  return own;
}

// ---- The plug-in's interface, resolved at run time ----------------------------------

struct Plugin {
  int (*set_call_proc)(SU_SET_AODO_PROC) = nullptr;
  void (*update_signal)(const char*, const char*, int, int, const char*) = nullptr;
  void (*update_attribute)(const char*, const char*, const char*, const char*) = nullptr;
  int (*web_log)(char*, int) = nullptr;
  int (*health)(char*, int) = nullptr;
  void (*start)() = nullptr;
};

template <typename Fn>
bool resolve(void* library, const char* name, Fn& out, HostOutput& output) {
  dlerror();
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) {
    const char* why = dlerror();
    output.line("the library has no %s (%s)", name, why != nullptr ? why : "null symbol");
    return false;
  }
  out = reinterpret_cast<Fn>(symbol);
  return true;
}

std::optional<Plugin> load_plugin(const std::string& path, HostOutput& output) {
  // Never closed: the plug-in's threads run until the process ends.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    output.line("cannot load %s: %s", path.c_str(), dlerror());
    return std::nullopt;
  }
  Plugin p;
  bool ok = resolve(library, "SU_SetCallProc_RC", p.set_call_proc, output);
  ok = resolve(library, "SU_UPDATE_SIGNAL_INFO", p.update_signal, output) && ok;
  ok = resolve(library, "SU_UPDATE_Dev_Attribute_INFO", p.update_attribute, output) && ok;
  ok = resolve(library, "SU_MQTT_WEB_LOG", p.web_log, output) && ok;
  ok = resolve(library, "SU_MQTT_HEALTH_JSON", p.health, output) && ok;
  ok = resolve(library, "Third_App_start", p.start, output) && ok;
  if (!ok) return std::nullopt;
  output.line("loaded %s", path.c_str());
  return p;
}

// ---- Registration before the start ----------------------------------------------------

struct RegistrationTarget {
  std::string address;  // dotted IPv4
  int port = 0;
  std::string device_id;
};

std::optional<RegistrationTarget> registration_target(const std::string& address_port,
                                                      const std::string& device_id) {
  const size_t colon = address_port.rfind(':');
  if (colon == std::string::npos || device_id.empty()) return std::nullopt;
  char* end = nullptr;
  const long port = std::strtol(address_port.c_str() + colon + 1, &end, 10);
  if (*end != '\0' || port <= 0 || port > 65535) return std::nullopt;
  return RegistrationTarget{address_port.substr(0, colon), static_cast<int>(port), device_id};
}

// The parameter file the plug-in reads at its start, under FSULINK_ROOT as the plug-in
// places it.
std::string parameter_file() {
  const char* root = std::getenv("FSULINK_ROOT");
  return std::string(root != nullptr ? root : "") + "/etc/mqtt_par.set";
}

// The parameter file's lines but its MQTT user and password; empty when there is none.
std::string lines_but_credentials(const std::string& path) {
  std::string kept;
  std::FILE* in = std::fopen(path.c_str(), "re");
  if (in == nullptr) return kept;
  char line[4096];
  while (std::fgets(line, sizeof line, in) != nullptr) {
    if (std::strncmp(line, "mqtt_user=", 10) != 0 && std::strncmp(line, "mqtt_paswd=", 11) != 0) {
      kept += line;
    }
  }
  std::fclose(in);
  if (!kept.empty() && kept.back() != '\n') kept += '\n';
  return kept;
}

// Writes content to a new owner-only file at path; false (and no file) when it cannot.
bool write_private_file(const std::string& path, const std::string& content) {
  unlink(path.c_str());
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = fd >= 0;
  for (size_t done = 0; ok && done < content.size();) {
    const ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  if (fd >= 0) ok = close(fd) == 0 && ok;
  if (!ok) unlink(path.c_str());
  return ok;
}

// Replaces the MQTT user and password in the parameter file. The new file is written
// owner-only under another name and renamed over the old one, so the plug-in never reads
// half a file and no other user reads the password.
bool store_broker_credentials(const std::string& path, const char* user, const char* password) {
  std::string content =
      lines_but_credentials(path) + "mqtt_user=" + user + "\nmqtt_paswd=" + password + "\n";
  const std::string temp = path + ".new";
  bool ok = write_private_file(temp, content);
  explicit_bzero(content.data(), content.size());
  if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

// Registers the unit, shows the product ID it was given (never the device secret), and
// stores product ID and secret as the broker user and password the plug-in reads when it
// starts.
bool register_unit(const std::string& library_path, const RegistrationTarget& target,
                   HostOutput& output) {
  // The library is loaded already; this only finds it again.
  void* library = dlopen(library_path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  int (*request)(const char*, const char*, int, char*, char*) = nullptr;
  if (library == nullptr || !resolve(library, "Request_mq_logininfo", request, output)) {
    return false;
  }
  output.line("registering %s at the registration server %s:%d", target.device_id.c_str(),
              target.address.c_str(), target.port);
  char secret[LOGININFO_RESULT_SIZE] = {};
  char product[LOGININFO_RESULT_SIZE] = {};
  const int result =
      request(target.device_id.c_str(), target.address.c_str(), target.port, secret, product);
  bool ok = result == 0;
  if (!ok) {
    output.line("registration failed (result %d); not starting the plug-in", result);
  } else {
    output.line("registered: product ID %s, device secret received (not shown)", product);
    ok = store_broker_credentials(parameter_file(), product, secret);
    if (ok) {
      output.line("broker credentials stored in the parameter file: user %s, password (the secret)",
                  product);
    } else {
      output.line("cannot store the credentials in %s: %s", parameter_file().c_str(),
                  std::strerror(errno));
    }
  }
  explicit_bzero(secret, sizeof secret);
  return ok;
}

// ---- The site -------------------------------------------------------------------------

std::string float_text(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

std::string int_text(long v) { return std::to_string(v); }

// A value that drifts slowly around base, so successive uploads show it moving.
std::function<std::string(long)> wave(double base, double swing, double period_ticks) {
  return [=](long tick) {
    return float_text(base +
                      swing * std::sin(2.0 * M_PI * static_cast<double>(tick) / period_ticks));
  };
}

std::function<std::string(long)> counter(long start, long every) {
  return [=](long tick) { return int_text(start + tick / every); };
}

std::function<std::string(long)> fixed(std::string text) {
  return [text = std::move(text)](long) { return text; };
}

struct Signal {
  std::string id;
  std::string what;
  int type;
  int kind;
  // Empty for a setting: its value changes only through a set point.
  std::function<std::string(long)> sample;
  std::string value;
};

struct Device {
  std::string id;
  std::string product;
  std::string name;
  std::vector<Signal> signals;
};

constexpr const char kSensorDevice[] = "temp-sensor-1";
constexpr const char kTemperature[] = "0418101001";
constexpr const char kOverTemperature[] = "0418103001";
constexpr const char kThreshold[] = "0418104001";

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

// The AC-monitor profile reports only AC meters (IDs beginning "16") and temperature
// sensors ("999"), so its site holds nothing else, not even an FSU device: the meter is
// the main device. Point IDs are those of the profile's catalogue, but for the sensor's
// settable threshold, which the catalogue does not name.
constexpr const char kAcMeterDevice[] = "1600000001";
constexpr const char kAcSensorDevice[] = "9990000001";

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

constexpr size_t kMaxSignals = 100000;
constexpr size_t kMeterSignals = 100;

// Meters of drifting values after the site's own devices, until it has signals in all.
void pad_site(std::vector<Device>& site, size_t signals) {
  size_t have = 0;
  for (const Device& d : site) have += d.signals.size();
  for (int meter = 1; have < signals; ++meter) {
    Device d{"meter-" + std::to_string(meter), "PM-100", "power meter", {}};
    for (size_t j = 0; j < kMeterSignals && have < signals; ++j, ++have) {
      const auto k = static_cast<double>(j);
      d.signals.push_back({"05" + std::to_string(1000000 + j), "value " + std::to_string(j),
                           SIG_TYPE_FLOAT, SIG_KIND_DEC3, wave(100 + k, 1 + k / 50, 20 + k), ""});
    }
    site.push_back(std::move(d));
  }
}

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

// A value to hand to the plug-in, copied out of the site so that no host lock is held
// while the plug-in runs its intake.
struct Reading {
  std::string device;
  std::string signal;
  int type;
  int kind;
  std::string value;
};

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

class Site {
 public:
  explicit Site(std::vector<Device> devices) : devices_(std::move(devices)) {}

  std::vector<Reading> sample(long tick) {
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

  // The set point as the host applies it: only settings are writable, and the value must
  // read as the signal's type. Returns the reading to push back, or the refusal reason.
  // A set-point command names the device by its ID, a ctiot property write by the
  // product text the host gave it; the reading names the device by its ID.
  std::pair<std::optional<Reading>, const char*> apply(const char* device, const char* signal,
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

  void describe(HostOutput& output) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (const Device& d : devices_) {
      std::string list;
      for (const Signal& s : d.signals) {
        if (!list.empty()) list += ", ";
        list += s.id + " " + s.what + " (" + type_name(s.type) + ", kind " +
                std::to_string(s.kind) + ")";
      }
      output.line("device %s, %s: %s", d.id.c_str(), d.name.c_str(), list.c_str());
    }
  }

  std::vector<Device> attributes() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<Device> out;
    for (const Device& d : devices_) out.push_back({d.id, d.product, d.name, {}});
    return out;
  }

 private:
  Device* device_locked(const char* id_or_product) {
    for (Device& d : devices_) {
      if (d.id == id_or_product) return &d;
    }
    for (Device& d : devices_) {
      if (d.product == id_or_product) return &d;
    }
    return nullptr;
  }

  // The over-temperature alarm follows the temperature and the threshold.
  void update_alarm_locked() {
    Signal* alarm = find_locked(kSensorDevice, kOverTemperature);
    Signal* temperature = find_locked(kSensorDevice, kTemperature);
    Signal* threshold = find_locked(kSensorDevice, kThreshold);
    if (alarm == nullptr || temperature == nullptr || threshold == nullptr) return;
    alarm->value = std::strtod(temperature->value.c_str(), nullptr) >
                           std::strtod(threshold->value.c_str(), nullptr)
                       ? "1"
                       : "0";
  }

  Signal* find_locked(const char* device, const char* signal) {
    for (Device& d : devices_) {
      if (d.id != device) continue;
      for (Signal& s : d.signals) {
        if (s.id == signal) return &s;
      }
    }
    return nullptr;
  }

  std::mutex mutex_;
  std::vector<Device> devices_;
};

// ---- The set-point callback -----------------------------------------------------------

struct Host {
  Plugin plugin;
  Site site;
  HostOutput& output;
};

// The callback type carries no context pointer, so the callback finds the host here; set
// once before the callback is registered and never changed.
Host* g_host = nullptr;

int on_set_point(const char* device, const char* signal, const char* value) {
  Host& host = *g_host;
  const char* d = device != nullptr ? device : "(null)";
  const char* s = signal != nullptr ? signal : "(null)";
  const char* v = value != nullptr ? value : "(null)";
  if (device == nullptr || signal == nullptr || value == nullptr) {
    host.output.line("set point %s %s = %s -> rejected (missing text)", d, s, v);
    return 1;
  }
  auto [reading, refusal] = host.site.apply(device, signal, value);
  if (!reading) {
    host.output.line("set point %s %s = %s -> rejected (%s)", d, s, v, refusal);
    return 1;
  }
  if (reading->device != device) {
    host.output.line("set point %s (product of %s) %s = %s -> accepted", d, reading->device.c_str(),
                     s, v);
  } else {
    host.output.line("set point %s %s = %s -> accepted", d, s, v);
  }
  // The equipment now holds the new value; report it back as the host would after its
  // next poll (the intake may be called from inside the callback).
  host.plugin.update_signal(reading->device.c_str(), reading->signal.c_str(), reading->type,
                            reading->kind, reading->value.c_str());
  return 0;
}

// ---- ctiot uplinks on alarm changes ---------------------------------------------------
//
// When an alarm (an event-kind signal) changes, the host sends the plug-in's ctiot
// change upload and changed-events upload for the main device, through the plug-in's
// own session: the record handed over is the exported mqtt_options with the address of
// its state word, and the publish function the plug-in's su_mqtt_publish_topic. The
// builders hold the session mutex while they build and publish, so they never overlap
// the session's uploads and command handling; before the session is connected they
// publish nothing and return -3.

using UplinkFn = int (*)(const char*, MQTT_OPTIONS*, int*, int, const char*, su_mqtt_publish_fn);

constexpr const char kMainDevice[] = "fsu-main";
constexpr const char kChangeTopic[] = "ctiot/upload/%s/%s/%s/property/upload";
constexpr const char kEventTopic[] = "ctiot/upload/%s/%s/%s/event/upload";

// The plug-in's session as a host reaches it, resolved from the library already loaded.
struct PluginSession {
  MQTT_OPTIONS* record = nullptr;
  su_mqtt_publish_fn publish = nullptr;
};

std::optional<PluginSession> load_plugin_session(void* library, HostOutput& output) {
  PluginSession session;
  bool ok = resolve(library, "mqtt_options", session.record, output);
  ok = resolve(library, "su_mqtt_publish_topic", session.publish, output) && ok;
  if (!ok) return std::nullopt;
  return session;
}

class AlarmUplinks {
 public:
  AlarmUplinks(UplinkFn change_upload, UplinkFn event_upload, PluginSession session,
               HostOutput& output)
      : change_upload_(change_upload),
        event_upload_(event_upload),
        session_(session),
        output_(output) {}

  // Sends both uplinks when an event-kind signal changed since the last readings.
  void on_readings(const std::vector<Reading>& readings) {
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

 private:
  std::string topic(const char* format) const {
    char text[300];
    std::snprintf(text, sizeof text, format, session_.record->businessId, session_.record->product,
                  kMainDevice);
    return text;
  }

  UplinkFn change_upload_;
  UplinkFn event_upload_;
  PluginSession session_;
  HostOutput& output_;
  std::map<std::string, std::string> last_;
};

// Resolves the two uplinks and the plug-in's session in the loaded library.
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

// ---- AC-monitor report ------------------------------------------------------------------

// The profile's operations, resolved from the library already loaded.
struct AcMonitorApi {
  void (*init)() = nullptr;
  int (*report)(MQTT_OPTIONS*, int*, int, const char*, su_mqtt_publish_fn) = nullptr;
  PluginSession session;
  AC_MONITOR_PAR_T* params = nullptr;
};

std::optional<AcMonitorApi> load_ac_monitor(const std::string& path, HostOutput& output) {
  // The library is loaded by now; this only finds its handle (never closed either).
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (library == nullptr) {
    output.line("cannot find the loaded %s: %s", path.c_str(), dlerror());
    return std::nullopt;
  }
  AcMonitorApi api;
  bool ok = resolve(library, "AC_MONITOR_PAR_INIT", api.init, output);
  ok = resolve(library, "AC_MONITOR_DATA_REPORT", api.report, output) && ok;
  ok = resolve(library, "AC_MONITOR_PAR_STR", api.params, output) && ok;
  std::optional<PluginSession> session = load_plugin_session(library, output);
  if (!ok || !session) return std::nullopt;
  api.session = *session;
  return api;
}

// The report goes through the plug-in's own session: reading the profile's parameters
// points the session's broker address and port at the profile's broker, so the session
// launched after the start-up wait connects there. Until it is connected, a report is
// built and refused with -3.
class AcMonitorReporter {
 public:
  AcMonitorReporter(AcMonitorApi api, std::string topic, HostOutput& output)
      : api_(api), topic_(std::move(topic)), output_(output) {}

  void start() {
    api_.init();
    const AC_MONITOR_PAR_T& p = *api_.params;
    period_ = p.Interval > 0 ? p.Interval : kDefaultPeriod;
    output_.line("AC-monitor: report on \"%s\" every %d s through the plug-in's session to %s:%d",
                 topic_.c_str(), period_, p.IP, p.PORT);
  }

  void tick(long tick) {
    if (tick % period_ != 0) return;
    MQTT_OPTIONS* record = api_.session.record;
    int rc = api_.report(record, &record->mqtt_socket, record->qos, topic_.c_str(),
                         api_.session.publish);
    output_.line("AC-monitor: report published on \"%s\" -> %d", topic_.c_str(), rc);
  }

 private:
  static constexpr int kDefaultPeriod = 120;

  AcMonitorApi api_;
  std::string topic_;
  HostOutput& output_;
  int period_ = kDefaultPeriod;
};

// Started after Third_App_start, whose parameter reading would otherwise undo the
// profile's broker settings, and before the start-up wait ends.
std::unique_ptr<AcMonitorReporter> start_ac_monitor(const std::string& library,
                                                    const std::string& topic, HostOutput& output) {
  std::optional<AcMonitorApi> api = load_ac_monitor(library, output);
  if (!api) return nullptr;
  auto reporter = std::make_unique<AcMonitorReporter>(*api, topic, output);
  reporter->start();
  return reporter;
}

// ---- Main loop --------------------------------------------------------------------------

std::vector<Reading> feed(Host& host, long tick) {
  std::vector<Reading> readings = host.site.sample(tick);
  for (const Reading& r : readings) {
    host.plugin.update_signal(r.device.c_str(), r.signal.c_str(), r.type, r.kind, r.value.c_str());
  }
  return readings;
}

// The digits that follow the text before (or come just before the text after, when
// before is null) blanked to "#", at their first place in text.
void blank_counter(std::string& text, const char* before, const char* after) {
  const auto digit = [&text](size_t i) {
    return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0;
  };
  const size_t at = text.find(before != nullptr ? before : after);
  if (at == std::string::npos) return;
  size_t begin = before != nullptr ? at + std::strlen(before) : at;
  size_t end = begin;
  if (before != nullptr) {
    while (digit(end)) ++end;
  } else {
    while (begin > 0 && digit(begin - 1)) --begin;
  }
  text.replace(begin, end - begin, "#");
}

// The status text with its counters (the start-up and reconnect countdowns, the seconds
// since the last upload) blanked: what is left changes only when the state does.
std::string status_shape(std::string text) {
  blank_counter(text, "Wait ", nullptr);
  blank_counter(text, "倒计时 ", nullptr);
  blank_counter(text, nullptr, "秒前");
  return text;
}

// Shows the status text when it changed other than in its counters, so a quiet minute
// shows it once, not once a second.
void show_status(Host& host, std::optional<std::string>& last_shape) {
  char text[kStatusBufferBytes];
  host.plugin.web_log(text, sizeof text);
  text[sizeof text - 1] = '\0';
  std::string shape = status_shape(text);
  if (last_shape == shape) return;
  last_shape = std::move(shape);
  host.output.line("status: %s", text[0] != '\0' ? text : "(empty)");
}

void show_health(Host& host) {
  char text[kHealthBufferBytes];
  host.plugin.health(text, sizeof text);
  text[sizeof text - 1] = '\0';
  host.output.line("health: %s", text);
}

std::string default_library_path() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "libfsulink.so";
  self[n] = '\0';
  // build/tools/site-host -> build/libfsulink.so
  std::string path = self;
  path.erase(path.rfind('/'));
  path.erase(path.rfind('/') + 1);
  return path + "libfsulink.so";
}

struct Options {
  std::string library = default_library_path();
  std::string plugin_output = "/dev/null";
  std::string ac_monitor_topic;  // empty: the ordinary site, no AC-monitor report
  std::string register_at;
  std::string register_id;
  bool ctiot_uplinks = false;
  long health_every = 0;  // 0: the counters only on SIGUSR1
  size_t signals = 0;     // 0: the site as it is
};

// A count in [1, high]; nullopt when the text is not one.
std::optional<long> count(const char* text, long high) {
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || n <= 0 || n > high) return std::nullopt;
  return n;
}

// The options whose value is kept as given.
struct TextOption {
  const char* name;
  std::string Options::*field;
};
const TextOption kTextOptions[] = {
    {"--library", &Options::library},
    {"--plugin-output", &Options::plugin_output},
    {"--ac-monitor", &Options::ac_monitor_topic},
    {"--register", &Options::register_at},
    {"--register-id", &Options::register_id},
};

// An option with a value; false when the option is unknown or its value is bad.
bool take_option(Options& o, const std::string& name, const char* value) {
  for (const TextOption& t : kTextOptions) {
    if (name == t.name) {
      o.*t.field = value;
      return true;
    }
  }
  std::optional<long> n;
  if (name == "--health-every") {
    n = count(value, LONG_MAX);
    if (n) o.health_every = *n;
  } else if (name == "--signals") {
    n = count(value, static_cast<long>(kMaxSignals));
    if (n) o.signals = static_cast<size_t>(*n);
  }
  return n.has_value();
}

std::optional<Options> parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--ctiot-uplinks") {
      o.ctiot_uplinks = true;
    } else if (i + 1 >= argc || !take_option(o, arg, argv[i + 1])) {
      return std::nullopt;
    } else {
      ++i;
    }
  }
  return o;
}

// SIGUSR1 asks for the health counters. Blocked in every thread before any starts, like
// the stop signals, so the main loop takes it with them.
sigset_t block_health_signal(sigset_t waited) {
  sigset_t health;
  sigemptyset(&health);
  sigaddset(&health, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &health, nullptr);
  sigaddset(&waited, SIGUSR1);
  return waited;
}

// Waits up to one second for SIGINT, SIGTERM or SIGUSR1 (blocked in every thread); true
// when one arrived.
bool stop_requested(const sigset_t& stop_signals, int& which) {
  timespec second{1, 0};
  for (;;) {
    int s = sigtimedwait(&stop_signals, nullptr, &second);
    if (s > 0) {
      which = s;
      return true;
    }
    if (errno != EINTR) return false;
  }
}

// The host's own output, on a copy of stdout kept before descriptor 1 goes to the plug-in;
// null when the plug-in's output file cannot be opened. Heap-allocated and never
// destroyed: the plug-in may still call back while the process exits.
HostOutput* open_host_output(const std::string& plugin_output) {
  std::optional<int> own_fd = hand_stdout_to_plugin(plugin_output);
  if (!own_fd) {
    std::fprintf(stderr, "site-host: cannot open %s: %s\n", plugin_output.c_str(),
                 std::strerror(errno));
    return nullptr;
  }
  return new HostOutput(*own_fd);
}

// Registers the unit when asked: the exit status to end with, or nullopt to go on.
std::optional<int> register_if_asked(const Options& options, HostOutput& output) {
  if (options.register_at.empty()) return std::nullopt;
  const std::optional<RegistrationTarget> target =
      registration_target(options.register_at, options.register_id);
  if (!target) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!register_unit(options.library, *target, output)) return 1;
  return std::nullopt;
}

// The host with its site fed once, its attributes given and the set-point callback
// registered. Never destroyed, like the output: the callback finds it until the end.
Host* make_host(const Options& options, const Plugin& plugin, HostOutput& output) {
  std::vector<Device> devices = options.ac_monitor_topic.empty() ? demo_site() : ac_monitor_site();
  pad_site(devices, options.signals);
  auto* host = new Host{plugin, Site(std::move(devices)), output};
  g_host = host;
  host->site.describe(output);
  host->plugin.set_call_proc(on_set_point);
  feed(*host, 0);
  // Attributes reach only devices the registry already holds, so after the first feed.
  for (const Device& d : host->site.attributes()) {
    host->plugin.update_attribute(d.id.c_str(), d.product.c_str(), d.name.c_str(), "site-pass");
  }
  return host;
}

// What the host does besides feeding the site, as its options ask.
struct HostExtras {
  std::unique_ptr<AcMonitorReporter> reporter;
  std::unique_ptr<AlarmUplinks> alarm_uplinks;
};

// Started after Third_App_start (see start_ac_monitor); nullopt when one asked for fails.
std::optional<HostExtras> start_extras(const Options& options, HostOutput& output) {
  HostExtras extras;
  if (!options.ac_monitor_topic.empty()) {
    extras.reporter = start_ac_monitor(options.library, options.ac_monitor_topic, output);
    if (!extras.reporter) return std::nullopt;
  }
  if (options.ctiot_uplinks) {
    std::optional<AlarmUplinks> uplinks = load_alarm_uplinks(options.library, output);
    if (!uplinks) return std::nullopt;
    extras.alarm_uplinks = std::make_unique<AlarmUplinks>(std::move(*uplinks));
  }
  return extras;
}

// One pass: the site fed, the status shown when it changed, the extras' turns, and the
// health counters every health_every passes.
void host_pass(Host& host, const Options& options, HostExtras& extras, long tick,
               std::optional<std::string>& status_shown) {
  std::vector<Reading> readings = feed(host, tick);
  if (options.health_every > 0 && tick % options.health_every == 0) show_health(host);
  if (extras.alarm_uplinks) extras.alarm_uplinks->on_readings(readings);
  show_status(host, status_shown);
  if (extras.reporter) extras.reporter->tick(tick);
}

// A pass a second, and the health counters at SIGUSR1, until a stop signal: its number.
int run_host(Host& host, const Options& options, HostExtras& extras,
             const sigset_t& waited_signals) {
  int which = 0;
  long tick = 0;
  std::optional<std::string> status_shown;
  for (;;) {
    if (!stop_requested(waited_signals, which)) {
      host_pass(host, options, extras, ++tick, status_shown);
    } else if (which == SIGUSR1) {
      show_health(host);
    } else {
      return which;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Options> options = parse_options(argc, argv);
  if (!options) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Before any thread exists, so every plug-in thread inherits the mask and the main
  // loop alone takes the stop signals.
  const sigset_t waited_signals = block_health_signal(block_stop_signals());
  HostOutput* output = open_host_output(options->plugin_output);
  if (output == nullptr) return 1;
  std::optional<Plugin> plugin = load_plugin(options->library, *output);
  if (!plugin) return 1;
  if (const std::optional<int> status = register_if_asked(*options, *output)) return *status;

  Host* host = make_host(*options, *plugin, *output);
  output->line("registry fed; calling Third_App_start (the plug-in waits 30 s before it connects)");
  host->plugin.start();
  std::optional<HostExtras> extras = start_extras(*options, *output);
  if (!extras) return 1;
  const int which = run_host(*host, *options, *extras, waited_signals);
  output->line("stopping on %s", which == SIGINT ? "SIGINT" : "SIGTERM");
  std::fflush(stdout);
  return 0;
}
