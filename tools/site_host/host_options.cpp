#include "site_host/host_options.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "site_host/site_padding.h"

namespace site_host {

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

}  // namespace

std::optional<Options> parse_options(int argc, char** argv) {
  Options o;
  o.library = default_library_path();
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

void print_usage() { std::fputs(kUsage, stderr); }

}  // namespace site_host
