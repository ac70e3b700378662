/*
 * Reads the command line into Options in two stages. parse_options walks the arguments and stores
 * each value, then complete checks the result as a whole, so a bad number or an empty list is
 * stored first and refused at the end. Options not given keep the defaults of the struct.
 */
#include "cloud_console/console_options.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace cloud_console {

namespace {

constexpr const char kUsage[] =
    "usage: cloud-console --broker URI --fsuid ID --device ID --signal ID\n"
    "                     [--values V1,V2,...] [--period SECONDS] [--no-stdin] [--random-uuid]\n"
    "                     [--client-id ID] [--ac-monitor-topic TOPIC]\n"
    "                     [--main-device ID [--property-period SECONDS]]\n"
    "  --broker URI     e.g. tcp://127.0.0.1:1883\n"
    "  --fsuid ID       the unit's FSU ID (commands for another ID are not answered)\n"
    "  --device ID      the device the set point is for; --signal ID, its signal\n"
    "  --values LIST    set values to cycle through (default 26.0,27.5,29.0,30.5)\n"
    "  --period SECONDS seconds between commands, counted from the unit's first upload\n"
    "                   (default 20)\n"
    "  --no-stdin       do not read stdin (Enter sends a command otherwise)\n"
    "  --random-uuid    a fresh command UUID each time instead of \"cmduuid\", the one the\n"
    "                   unit subscribes to (for brokers that route \"$creq/<uuid>\" themselves)\n"
    "  --ac-monitor-topic TOPIC  also subscribe to the site's AC-monitor reports on TOPIC and\n"
    "                   show each meter and sensor point by its name\n"
    "  --main-device ID the unit's main device: send a ctiot property read and a property\n"
    "                   write of --device's --signal (as a sub-device of ID) on\n"
    "                   \"ctiot/download///ID/property/read\" and \".../write\", and decode\n"
    "                   the replies\n"
    "  --property-period SECONDS  seconds between those requests (default 60; the first\n"
    "                   goes 10 s after the unit's first upload)\n";

// Splits at commas and drops empty items: "26,,27," gives "26" and "27", and "," gives an empty
// list, which complete refuses.
std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    std::string item =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!item.empty()) out.push_back(item);
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

// A count of seconds, 1 or more; 0 when the text is not one.
int seconds(const char* text) {
  char* end = nullptr;
  // strtol reports overflow only through errno and does not clear it, so an older error would
  // otherwise be taken for its own.
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  // The whole text must be a number: "20" gives 20, while "20s" stops at the "s" and gives 0. The
  // INT_MAX test must come before the narrowing cast.
  if (errno != 0 || end == text || *end != '\0' || v <= 0 || v > INT_MAX) return 0;
  return static_cast<int>(v);
}

// The options whose value is kept as given.
struct TextOption {
  const char* name;
  std::string Options::*field;
};
// Each row ties an option to the member it fills, so a further text option needs only a row here
// and its usage text.
constexpr TextOption kTextOptions[] = {
    {"--broker", &Options::broker},           {"--fsuid", &Options::fsuid},
    {"--device", &Options::device},           {"--signal", &Options::signal},
    {"--client-id", &Options::client_id},     {"--ac-monitor-topic", &Options::ac_monitor_topic},
    {"--main-device", &Options::main_device},
};

// An option with a value; false when the option is unknown.
bool take_option(Options& o, const std::string& name, const char* value) {
  for (const TextOption& t : kTextOptions) {
    if (name == t.name) {
      // A repeated option overwrites the earlier value.
      o.*t.field = value;
      return true;
    }
  }
  if (name == "--values") {
    // The given list replaces the default values instead of adding to them.
    o.values = split_list(value);
  } else if (name == "--period" || name == "--property-period") {
    (name == "--period" ? o.period_sec : o.property_period_sec) = seconds(value);
  } else {
    return false;
  }
  return true;
}

// The client ID, the AC-monitor topic and the main device are not tested, so they may be empty. A
// period of 0 is how a bad number from seconds shows up here.
bool complete(const Options& o) {
  return !o.broker.empty() && !o.fsuid.empty() && !o.device.empty() && !o.signal.empty() &&
         !o.values.empty() && o.period_sec > 0 && o.property_period_sec > 0;
}

}  // namespace

std::optional<Options> parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--no-stdin") {
      o.read_stdin = false;
    } else if (arg == "--random-uuid") {
      // The bounds test must come before argv[i + 1] is used as a value. The next argument is
      // taken whatever it looks like, even when it starts with "--".
      o.random_uuid = true;
    } else if (i + 1 >= argc || !take_option(o, arg, argv[i + 1])) {
      return std::nullopt;
    } else {
      // Steps over the value: with "--period" at index 1 and "30" at 2, the loop goes on at 3.
      ++i;
    }
  }
  if (!complete(o)) return std::nullopt;
  return o;
}

void print_usage() { std::fputs(kUsage, stderr); }

}  // namespace cloud_console
