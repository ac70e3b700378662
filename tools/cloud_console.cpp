// cloud-console: the IoT cloud's side of a site, for the demo. It subscribes to the
// unit's uploads ("$dp") and command acknowledgments ("$crsp/#"), prints each frame
// decoded, and sends a set-point command on "$creq/<uuid>" every period and whenever a
// line is entered on stdin. With --main-device it also sends a ctiot property read and a
// property write for the same signal every minute and decodes their replies. With
// --ac-monitor-topic it also shows the site's AC-monitor reports, point by point with
// their catalogue names.
//
// The unit subscribes to "$creq" and "$creq/cmduuid" only. The IoT platform hands a unit
// every "$creq/<uuid>" of its own by itself; a plain broker such as Mosquitto delivers
// only what was subscribed, so against one the UUID must be "cmduuid" (the default here);
// --random-uuid sends a fresh one per command, as the platform does. Likewise a plain
// broker brings the property requests to the unit only when the unit subscribed to
// their topics (its parameter file's mqtt_extra_subscriptions).
//
// One thread: Paho's synchronous client without callbacks, polled with
// MQTTClient_receive, so the console owns no locks.
#include <MQTTClient.h>
#include <json-c/json.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stop_signals.h"

namespace {

// The defaults and the 10 s delay are written out as text here, so a change in Options or
// kFirstPropertyRequest needs the same change in this string.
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

constexpr const char kUploadTopic[] = "$dp";
// In MQTT a filter that starts with a wildcard does not match topics beginning with "$", so the
// filter has to spell out the first level.
constexpr const char kAckTopics[] = "$crsp/#";
constexpr const char kAckPrefix[] = "$crsp/";
constexpr const char kCommandPrefix[] = "$creq/";
constexpr const char kSubscribedUuid[] = "cmduuid";
constexpr const char kCtiotUplinks[] = "ctiot/upload/#";
constexpr const char kCtiotPrefix[] = "ctiot/upload/";
// The property requests mirror the unit's reply topics ("ctiot/upload/<business>/
// <product>/<device>/..."), with the business and product segments empty as the unit
// leaves them.
constexpr const char kPropertyRequestTopic[] = "ctiot/download///%s/property/%s";
// Shorter than the default command period of 20 s, so with the defaults the first property
// requests go out before the first set point. connect() prints the 10 s as fixed text.
constexpr auto kFirstPropertyRequest = std::chrono::seconds(10);
// A command still unanswered after this long is reported once and forgotten.
constexpr auto kAckPatience = std::chrono::seconds(10);
constexpr unsigned char kFrameType = 3;
// QoS 1 means at least once, so a message may arrive twice. A repeated acknowledgment finds its
// pending entry already erased and is shown without a delay.
constexpr int kQos = 1;
// Also sets the pace of the main loop: with no traffic, Enter, the timers and a stop signal are
// looked at about every 200 ms.
constexpr int kReceiveMs = 200;

using Clock = std::chrono::steady_clock;

// ---- Output ------------------------------------------------------------------------

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Lines only go into stdout's buffer here; main() flushes it once per round of its loop. The
// stamp, such as "14:05:09", takes 9 of the 16 bytes with its terminator.
void say(const char* format, ...) {
  char stamp[16];
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
  std::printf("%s cloud: ", stamp);
  std::va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::putchar('\n');
}

// Prints without a time stamp, as the continuation of the say() line before it. A newline is added
// only when the text does not end in one, so the next stamp starts on its own line.
void say_block(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  if (text.empty() || text.back() != '\n') std::putchar('\n');
}

// ---- JSON --------------------------------------------------------------------------

struct JsonPut {
  // Drops one reference, which frees the whole tree when it was the last. A Json must therefore
  // hold only roots, not members borrowed from another tree.
  void operator()(json_object* o) const { json_object_put(o); }
};
using Json = std::unique_ptr<json_object, JsonPut>;

// The length is passed on, so the text need not end in a NUL, which matters for views into a
// payload. A null result means failure, but the JSON text "null" gives one too, because json-c
// represents that value as a null pointer.
Json parse_json(std::string_view text) {
  std::unique_ptr<json_tokener, decltype(&json_tokener_free)> tok(json_tokener_new(),
                                                                  json_tokener_free);
  if (!tok) return nullptr;
  json_object* o = json_tokener_parse_ex(tok.get(), text.data(), static_cast<int>(text.size()));
  // Text that breaks off early leaves the tokener in its "continue" state, which is not success,
  // so a truncated document is refused just like a malformed one.
  if (json_tokener_get_error(tok.get()) != json_tokener_success) {
    json_object_put(o);
    return nullptr;
  }
  return Json(o);
}

// The returned text belongs to the tree under o and lasts only as long as that tree. Null covers a
// null o, an absent key and a value that is not a string, so callers can chain it after a failed
// parse.
const char* member_text(json_object* o, const char* key) {
  json_object* m = nullptr;
  if (o == nullptr || !json_object_object_get_ex(o, key, &m) ||
      !json_object_is_type(m, json_type_string)) {
    return nullptr;
  }
  return json_object_get_string(m);
}

// Without the no-escape flag json-c writes "/" as "\/", which would make topics and paths harder
// to read.
constexpr int kFlat = JSON_C_TO_STRING_SPACED | JSON_C_TO_STRING_NOSLASHESCAPE;

bool is_container(json_object* o) {
  return json_object_is_type(o, json_type_object) || json_object_is_type(o, json_type_array);
}

// Looks at direct children only, which is enough because render() asks again at each level. The
// argument must be an array or an object; render() checks that first.
bool holds_containers(json_object* o) {
  if (json_object_is_type(o, json_type_array)) {
    for (size_t i = 0; i < json_object_array_length(o); ++i) {
      if (is_container(json_object_array_get_idx(o, i))) return true;
    }
    return false;
  }
  // The macro declares both key and value itself; the cast keeps the unused key from raising a
  // warning.
  json_object_object_foreach(o, key, value) {
    (void)key;
    if (is_container(value)) return true;
  }
  return false;
}

void render(json_object* o, int depth, std::string& out);

// The separator before an element: none before the first, a line break after the others.
void next_element(bool& first, const std::string& pad, std::string& out) {
  if (!first) out += ",\n";
  first = false;
  out += pad;
}

void render_elements(json_object* array, int depth, std::string& out) {
  // Children sit one level deeper than their bracket, at two spaces a level: depth 0 gives 2
  // spaces, depth 2 gives 6.
  const std::string pad(static_cast<size_t>(depth + 1) * 2, ' ');
  bool first = true;
  for (size_t i = 0; i < json_object_array_length(array); ++i) {
    next_element(first, pad, out);
    render(json_object_array_get_idx(array, i), depth + 1, out);
  }
}

void render_members(json_object* object, int depth, std::string& out) {
  const std::string pad(static_cast<size_t>(depth + 1) * 2, ' ');
  bool first = true;
  json_object_object_foreach(object, key, value) {
    next_element(first, pad, out);
    // Passing the key through a JSON string gives it the quotes and escapes that a printed value
    // would have.
    Json name(json_object_new_string(key));
    out += json_object_to_json_string_ext(name.get(), kFlat);
    out += ": ";
    render(value, depth + 1, out);
  }
}

// Indented like a pretty printer, except that an object or array holding only plain
// values stays on one line: a signal reads as { "id": "...", "Value": "..." }.
void render(json_object* o, int depth, std::string& out) {
  // For {"devlist":[{"id":"1"}]} the root and the array each hold a container and are broken over
  // lines, while the inner object holds only a text and is printed flat. A JSON null is a null
  // pointer here and json-c prints it as "null".
  if (!is_container(o) || !holds_containers(o)) {
    out += json_object_to_json_string_ext(o, kFlat);
    return;
  }
  const bool array = json_object_is_type(o, json_type_array);
  out += array ? "[\n" : "{\n";
  if (array) {
    render_elements(o, depth, out);
  } else {
    render_members(o, depth, out);
  }
  // Elements end without a line break, so one is added before the closing bracket, which is
  // indented to its own depth rather than that of its children.
  out += "\n" + std::string(static_cast<size_t>(depth) * 2, ' ') + (array ? "]" : "}");
}

std::string readable(json_object* o) {
  std::string out;
  render(o, 0, out);
  return out;
}

// ---- Frames ------------------------------------------------------------------------

// One data-point frame: type byte, 16-bit big-endian length, that many bytes of JSON.
struct Frame {
  // The raw header is kept beside the decoded length so that say_frame_header() can show the bytes
  // as they arrived.
  unsigned char head[3];
  size_t length;
  // A view into the received payload, not a copy: a Frame must not be used after the message it
  // came from is freed.
  std::string_view body;
};

// The frames of a payload, or an explanation of why it is not a sequence of frames.
std::optional<std::vector<Frame>> split_frames(std::string_view payload, std::string& why) {
  // All or nothing: one bad frame discards those already split off, and why is written only in
  // that case.
  std::vector<Frame> frames;
  while (!payload.empty()) {
    if (payload.size() < 3) {
      why = "payload of " + std::to_string(payload.size()) + " bytes is shorter than a header";
      return std::nullopt;
    }
    Frame f{};
    std::memcpy(f.head, payload.data(), 3);
    if (f.head[0] != kFrameType) {
      char text[64];
      std::snprintf(text, sizeof text, "type byte is %02x, not %02x", f.head[0], kFrameType);
      why = text;
      return std::nullopt;
    }
    // The high byte comes first: header 03 01 2c gives 1 * 256 + 44 = 300 bytes of JSON, 303 bytes
    // for the whole frame.
    f.length = static_cast<size_t>(f.head[1]) << 8 | f.head[2];
    // The subtraction cannot wrap, because payloads under 3 bytes were turned away above. Bytes
    // beyond the length are no error; they are taken as the start of the next frame.
    if (payload.size() - 3 < f.length) {
      why = "length field says " + std::to_string(f.length) + ", payload carries " +
            std::to_string(payload.size() - 3);
      return std::nullopt;
    }
    f.body = payload.substr(3, f.length);
    frames.push_back(f);
    // Each round removes at least the 3 header bytes, so the loop ends even when frames have
    // length 0.
    payload.remove_prefix(3 + f.length);
  }
  return frames;
}

void say_frame_header(const char* what, const Frame& f, size_t index, size_t count) {
  // The position is shown only when a payload has several frames: index 1 of 3 prints " 2/3".
  std::string part = count > 1 ? " " + std::to_string(index + 1) + "/" + std::to_string(count) : "";
  say("%s frame%s: header %02x %02x %02x, length %zu (+3 = %zu bytes)", what, part.c_str(),
      f.head[0], f.head[1], f.head[2], f.length, f.length + 3);
}

// ---- Commands ----------------------------------------------------------------------

std::string random_uuid() {
  unsigned char b[16] = {};
  std::ifstream urandom("/dev/urandom", std::ios::binary);
  urandom.read(reinterpret_cast<char*>(b), sizeof b);
  // The upper four bits of byte 6 hold the UUID version, here 4 for a random one: 0xab becomes
  // 0x4b.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  // The top two bits of byte 8 mark the standard UUID variant and must be 10: 0xff becomes 0xbf.
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  // 32 hex digits, 4 hyphens and the terminator make exactly 37.
  char text[37];
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

std::string set_point_command(const std::string& cmdid, const std::string& fsuid,
                              const std::string& device, const std::string& signal,
                              const std::string& value) {
  // Only the root is held in a Json. Adding a member or an array element hands its reference to
  // the parent, so body, items and item are freed with the root and must not be released
  // separately.
  Json command(json_object_new_object());
  json_object_object_add(command.get(), "msgid", json_object_new_string("SET_POINT"));
  json_object_object_add(command.get(), "cmdid", json_object_new_string(cmdid.c_str()));
  json_object* body = json_object_new_object();
  json_object_object_add(body, "fsuid", json_object_new_string(fsuid.c_str()));
  json_object_object_add(body, "Devid", json_object_new_string(device.c_str()));
  json_object* items = json_object_new_array();
  json_object* item = json_object_new_object();
  json_object_object_add(item, "id", json_object_new_string(signal.c_str()));
  json_object_object_add(item, "setupval", json_object_new_string(value.c_str()));
  json_object_array_add(items, item);
  json_object_object_add(body, "tsemaphore", items);
  json_object_object_add(command.get(), "json", body);
  // json-c keeps this text inside the object; the std::string return value copies it before
  // command is destroyed.
  return json_object_to_json_string_ext(command.get(), JSON_C_TO_STRING_PLAIN);
}

// ---- AC-monitor reports -----------------------------------------------------------

// A point's value as the report carries it: a number, an integer or a text; "-" for a
// point without "pointValue".
std::string point_value_text(json_object* point) {
  json_object* v = nullptr;
  if (!json_object_object_get_ex(point, "pointValue", &v)) return "-";
  // Written as JSON, so a text keeps its quotes: the number 12.5 shows as 12.5 and the text as
  // "12.5", which tells the two apart. An explicit null shows as null, not as "-".
  return json_object_to_json_string_ext(v, kFlat);
}

// Passing a null pointer to %s is undefined, so fields from member_text() go through here before
// they are printed.
const char* or_unknown(const char* text) { return text != nullptr ? text : "?"; }

// One equipment of a report, with its points.
void show_equipment(json_object* equipment) {
  say("  %s %s (equipment type %s)", or_unknown(member_text(equipment, "equipmentName")),
      or_unknown(member_text(equipment, "equipmentUuid")),
      or_unknown(member_text(equipment, "equipmentTypeUuid")));
  json_object* points = nullptr;
  // An equipment without a point array still has its heading printed above; only the points are
  // left out.
  if (!json_object_object_get_ex(equipment, "pointList", &points) ||
      !json_object_is_type(points, json_type_array)) {
    return;
  }
  for (size_t j = 0; j < json_object_array_length(points); ++j) {
    json_object* point = json_object_array_get_idx(points, j);
    const char* point_name = member_text(point, "pointName");
    say("    %s %s = %s", or_unknown(member_text(point, "pointUuid")),
        point_name != nullptr && point_name[0] != '\0' ? point_name : "(not catalogued)",
        point_value_text(point).c_str());
  }
}

// The report is plain JSON (no frame): {"equipmentList": [equipment...]}, each with its
// "pointList". Every point is shown as its ID, its catalogue name and its value.
void show_ac_monitor_report(const std::string& topic, std::string_view payload) {
  Json report = parse_json(payload);
  json_object* list = nullptr;
  // The order matters: the parse result is tested before its members are looked up, and list is
  // read only once the key is known to exist. The payload has no terminator, which is why the
  // message prints it with an explicit length.
  if (!report || !json_object_object_get_ex(report.get(), "equipmentList", &list) ||
      !json_object_is_type(list, json_type_array)) {
    say("AC-monitor report on %s of %zu bytes is not a report: %.*s", topic.c_str(), payload.size(),
        static_cast<int>(payload.size()), payload.data());
    return;
  }
  say("AC-monitor report on %s, %zu bytes, %zu equipment:", topic.c_str(), payload.size(),
      json_object_array_length(list));
  for (size_t i = 0; i < json_object_array_length(list); ++i) {
    show_equipment(json_object_array_get_idx(list, i));
  }
}

// ---- The console -------------------------------------------------------------------

struct Options {
  // The first four have no default. They start empty so that complete() can tell when one was not
  // given.
  std::string broker;
  std::string fsuid;
  std::string device;
  std::string signal;
  // Kept as text and sent as JSON strings, so "26.0" reaches the unit with its decimal. Set points
  // and property writes step through the list with separate counters.
  std::vector<std::string> values{"26.0", "27.5", "29.0", "30.5"};
  int period_sec = 20;
  bool read_stdin = true;
  bool random_uuid = false;
  std::string client_id = "fsulink-cloud-console";
  std::string ac_monitor_topic;
  std::string main_device;  // empty: no property requests
  int property_period_sec = 60;
};

// Empty items are dropped: "26,,27," gives "26" and "27". A text of commas alone gives an empty
// list, which complete() refuses.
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
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  // Each test catches a different input: errno a number too large for long, end == text no digits
  // at all, *end a tail as in "20s", and the last two zero, negative values and those too large
  // for int.
  if (errno != 0 || end == text || *end != '\0' || v <= 0 || v > INT_MAX) return 0;
  return static_cast<int>(v);
}

// The options whose value is kept as given.
struct TextOption {
  // Pairs an option with a pointer to the Options member it fills, so a new text option needs only
  // a row in the table below.
  const char* name;
  std::string Options::*field;
};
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
      o.*t.field = value;
      return true;
    }
  }
  if (name == "--values") {
    // Bad values are not reported here: an empty list, or the 0 that seconds() returns for a bad
    // period, is stored and the function still returns true. complete() turns them into a usage
    // error after parsing.
    o.values = split_list(value);
  } else if (name == "--period" || name == "--property-period") {
    (name == "--period" ? o.period_sec : o.property_period_sec) = seconds(value);
  } else {
    return false;
  }
  return true;
}

// Runs once all arguments are read, so their order does not matter. The AC-monitor topic and the
// main device may stay empty, which turns those features off.
bool complete(const Options& o) {
  return !o.broker.empty() && !o.fsuid.empty() && !o.device.empty() && !o.signal.empty() &&
         !o.values.empty() && o.period_sec > 0 && o.property_period_sec > 0;
}

std::optional<Options> parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--no-stdin") {
      o.read_stdin = false;
    } else if (arg == "--random-uuid") {
      o.random_uuid = true;
    } else if (i + 1 >= argc || !take_option(o, arg, argv[i + 1])) {
      return std::nullopt;
    } else {
      // Steps over the value just used: for "--period 5" at index 3, i becomes 4 here and the loop
      // goes on at 5.
      ++i;
    }
  }
  if (!complete(o)) return std::nullopt;
  return o;
}

// Owns the Paho client and all state of the conversation. After one create(), the caller connects
// and then alternates receive_one() and tick() on the same thread. Messages pass through handle(),
// which picks a decoder by topic; the first upload sets seen_upload_ and arms the timers that
// tick() checks. Sending records a start time in a pending map, and the reply takes it out to show
// the delay, or forget_unanswered() does after kAckPatience.
class Console {
 public:
  explicit Console(Options options) : options_(std::move(options)) {}
  ~Console() {
    // True when create() was not called or failed; there is then nothing to release.
    if (client_ == nullptr) return;
    // The 1000 ms let messages still in flight finish before the connection closes.
    if (MQTTClient_isConnected(client_)) MQTTClient_disconnect(client_, 1000);
    MQTTClient_destroy(&client_);
  }
  // Two copies would share one client handle and each destroy it.
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  bool create() {
    // Without persistence, unacknowledged messages live in memory only and end with the process.
    int rc = MQTTClient_create(&client_, options_.broker.c_str(), options_.client_id.c_str(),
                               MQTTCLIENT_PERSISTENCE_NONE, nullptr);
    if (rc != MQTTCLIENT_SUCCESS) {
      say("cannot create a client for %s (rc %d)", options_.broker.c_str(), rc);
      client_ = nullptr;
      return false;
    }
    return true;
  }

  bool connected() const { return MQTTClient_isConnected(client_) != 0; }

  // Runs at the start and again after each loss. Only the session is new: seen_upload_, the
  // timers, the counters and the pending maps carry on, so commands resume without waiting for
  // another upload.
  bool connect() {
    MQTTClient_connectOptions opts = MQTTClient_connectOptions_initializer;
    opts.keepAliveInterval = 20;
    // A clean session makes the broker forget earlier subscriptions, which is why all of them are
    // made again below on each connect.
    opts.cleansession = 1;
    // Several messages in flight at once: a command and the property requests sent right
    // after it would otherwise each wait for the one before to be acknowledged, in the
    // library's 100 ms steps, and the times shown would be the console's own.
    opts.reliable = 0;
    int rc = MQTTClient_connect(client_, &opts);
    if (rc != MQTTCLIENT_SUCCESS) {
      say("connect to %s failed (rc %d); retrying", options_.broker.c_str(), rc);
      return false;
    }
    const char* topics[] = {kUploadTopic, kAckTopics};
    for (const char* t : topics) {
      rc = MQTTClient_subscribe(client_, t, kQos);
      // A refused subscription is reported but does not fail the connect, so the console carries
      // on with the topics that were accepted.
      if (rc != MQTTCLIENT_SUCCESS) say("subscribe %s failed (rc %d)", t, rc);
    }
    say("connected to %s, subscribed to \"%s\" and \"%s\"", options_.broker.c_str(), kUploadTopic,
        kAckTopics);
    subscribe_ac_monitor();
    say("commands go to \"%s%s\" for FSU %s, device %s, signal %s, every %d s once the unit "
        "has uploaded%s",
        kCommandPrefix, options_.random_uuid ? "<random uuid>" : kSubscribedUuid,
        options_.fsuid.c_str(), options_.device.c_str(), options_.signal.c_str(),
        options_.period_sec, options_.read_stdin ? " (and on Enter)" : "");
    // Done even without --main-device, since the unit's own property and event uploads arrive
    // under the same prefix as the replies.
    subscribe_ctiot();
    if (!options_.main_device.empty()) {
      say("property requests go to \"ctiot/download///%s/property/read\" and \".../write\" "
          "every %d s, the first 10 s after the unit's first upload; replies come on "
          "\"ctiot/upload/...\"",
          options_.main_device.c_str(), options_.property_period_sec);
    }
    return true;
  }

  // Waits up to kReceiveMs for one message and handles it; false when the connection is
  // gone.
  bool receive_one() {
    char* topic = nullptr;
    int topic_len = 0;
    MQTTClient_message* message = nullptr;
    // When the wait runs out Paho also returns success, with message left null, so a quiet spell
    // does not count as a lost connection.
    int rc = MQTTClient_receive(client_, &topic, &topic_len, &message, kReceiveMs);
    if (message != nullptr) {
      // The length is used when given because a topic may contain a NUL, where a plain C string
      // would stop short.
      std::string t = topic_len > 0 ? std::string(topic, static_cast<size_t>(topic_len)) : topic;
      std::string_view payload(static_cast<const char*>(message->payload),
                               static_cast<size_t>(message->payloadlen));
      handle(t, payload);
      // Must follow handle(), which works on a view into this message. The topic is a separate
      // allocation and is released by its own call.
      MQTTClient_freeMessage(&message);
    }
    if (topic != nullptr) MQTTClient_free(topic);
    // The "truncated" code means that a topic with an embedded NUL arrived, so the connection is
    // still up.
    return rc == MQTTCLIENT_SUCCESS || rc == MQTTCLIENT_TOPICNAME_TRUNCATED;
  }

  // Runs once after each receive. Enter sends at once, even before the first upload; the timers
  // and the check for unanswered entries then wait for the next round.
  void tick(bool enter_pressed) {
    auto now = Clock::now();
    if (enter_pressed) {
      if (!seen_upload_) say("the unit has not uploaded yet; sending anyway");
      send_command();
      return;
    }
    // send_command() moves next_command_ itself, so a command sent by Enter also restarts the
    // period: with 20 s, Enter at second 15 puts the next one at second 35.
    if (seen_upload_ && now >= next_command_) send_command();
    if (seen_upload_ && !options_.main_device.empty() && now >= next_property_request_) {
      send_property_requests();
    }
    forget_unanswered(now);
  }

 private:
  void subscribe_ac_monitor() {
    if (options_.ac_monitor_topic.empty()) return;
    int rc = MQTTClient_subscribe(client_, options_.ac_monitor_topic.c_str(), kQos);
    if (rc != MQTTCLIENT_SUCCESS) {
      say("subscribe %s failed (rc %d)", options_.ac_monitor_topic.c_str(), rc);
      return;
    }
    say("subscribed to the AC-monitor reports on \"%s\"", options_.ac_monitor_topic.c_str());
  }

  void handle(const std::string& topic, std::string_view payload) {
    // Tested first, so a report topic that lies under "ctiot/upload/" is still shown as a report
    // and not as a ctiot message.
    if (!options_.ac_monitor_topic.empty() && topic == options_.ac_monitor_topic) {
      show_ac_monitor_report(topic, payload);
    } else if (topic == kUploadTopic) {
      handle_upload(payload);
    } else if (topic.compare(0, std::strlen(kAckPrefix), kAckPrefix) == 0) {
      // Only the part after the prefix is passed on: "$crsp/cmduuid" becomes "cmduuid".
      handle_ack(topic.substr(std::strlen(kAckPrefix)), payload);
    } else if (topic.compare(0, std::strlen(kCtiotPrefix), kCtiotPrefix) == 0) {
      handle_ctiot(topic, payload);
    } else {
      say("message on %s (%zu bytes)", topic.c_str(), payload.size());
    }
  }

  // One frame of an upload: the snapshot its "content" carries, decoded.
  static void show_upload_frame(const Frame& f) {
    // JSON within JSON: the frame's object carries the snapshot as a string, which is parsed a
    // second time below. content points into wrapper, so wrapper has to outlive that parse.
    Json wrapper = parse_json(f.body);
    const char* content = member_text(wrapper.get(), "content");
    if (content == nullptr) {
      say("  the frame's JSON has no \"content\" string: %.*s", static_cast<int>(f.body.size()),
          f.body.data());
      return;
    }
    Json snapshot = parse_json(content);
    if (!snapshot) {
      say("  \"content\" is not JSON: %s", content);
      return;
    }
    json_object* devices = nullptr;
    // A snapshot without a "devlist" array counts as 0 devices and is still printed.
    size_t n = json_object_object_get_ex(snapshot.get(), "devlist", &devices) &&
                       json_object_is_type(devices, json_type_array)
                   ? json_object_array_length(devices)
                   : 0;
    say("  snapshot of FSU %s at %s, %zu device(s), \"content\" decoded:",
        or_unknown(member_text(snapshot.get(), "fsuid")),
        or_unknown(member_text(snapshot.get(), "Time")), n);
    say_block(readable(snapshot.get()));
  }

  void handle_upload(std::string_view payload) {
    std::string why;
    auto frames = split_frames(payload, why);
    if (!frames) {
      say("$dp message of %zu bytes is not a data-point frame: %s", payload.size(), why.c_str());
      return;
    }
    for (size_t i = 0; i < frames->size(); ++i) {
      say_frame_header("$dp", (*frames)[i], i, frames->size());
      show_upload_frame((*frames)[i]);
    }
    // Happens once per run, as the flag is not cleared again. With the defaults the first property
    // requests are due 10 s from here and the first set point 20 s from here.
    if (!seen_upload_) {
      seen_upload_ = true;
      next_command_ = Clock::now() + std::chrono::seconds(options_.period_sec);
      next_property_request_ = Clock::now() + kFirstPropertyRequest;
      say("the unit is online; first set-point command in %d s", options_.period_sec);
    }
  }

  // The UUID is only displayed. Replies are matched by "cmdid" in summarise_ack(), because with
  // the default UUID every command shares the same topic.
  void handle_ack(const std::string& uuid, std::string_view payload) {
    std::string why;
    auto frames = split_frames(payload, why);
    // split_frames() fills why only when it fails, so an empty why at this point means that the
    // payload split well but the number of frames was wrong.
    if (!frames || frames->size() != 1) {
      say("$crsp/%s message of %zu bytes is not one frame: %s", uuid.c_str(), payload.size(),
          why.empty() ? "several frames" : why.c_str());
      return;
    }
    const Frame& f = frames->front();
    say_frame_header(("$crsp/" + uuid).c_str(), f, 0, 1);
    Json ack = parse_json(f.body);
    if (!ack) {
      say("  not JSON: %.*s", static_cast<int>(f.body.size()), f.body.data());
      return;
    }
    const char* msgid = member_text(ack.get(), "msgid");
    say("  %s decoded:", msgid ? msgid : "(no msgid)");
    say_block(readable(ack.get()));
    summarise_ack(ack.get());
  }

  void summarise_ack(json_object* ack) {
    const char* cmdid = member_text(ack, "cmdid");
    // An absent "cmdid" is looked up as "", which matches nothing because the keys are the numbers
    // "1", "2" and so on.
    auto sent = pending_.find(cmdid != nullptr ? cmdid : "");
    std::string after;
    if (sent != pending_.end()) {
      // Counted from just before the publish until the reply is handled, so it includes the broker
      // and both directions: 12345 microseconds prints as 12.3 ms.
      auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent->second)
                    .count();
      char text[48];
      std::snprintf(text, sizeof text, " %.1f ms after the command",
                    static_cast<double>(us) / 1000.0);
      after = text;
      // Taken out so that forget_unanswered() does not report it later. This happens before the
      // result list is checked, so an acknowledgment without one still counts as an answer.
      pending_.erase(sent);
    }
    json_object* body = nullptr;
    json_object* results = nullptr;
    if (!json_object_object_get_ex(ack, "json", &body) ||
        !json_object_object_get_ex(body, "resultlist", &results) ||
        !json_object_is_type(results, json_type_array)) {
      say("  acknowledgment without a result list%s", after.c_str());
      return;
    }
    const char* device = member_text(body, "Devid");
    for (size_t i = 0; i < json_object_array_length(results); ++i) {
      json_object* r = json_object_array_get_idx(results, i);
      const char* id = member_text(r, "id");
      json_object* result = nullptr;
      // json-c converts a text to a number here, so both 1 and "1" count as done. A missing
      // "result" leaves done false.
      bool done =
          json_object_object_get_ex(r, "result", &result) && json_object_get_int(result) == 1;
      say("  set point %s %s -> %s%s", device ? device : "?", id ? id : "?",
          done ? "done (result 1)" : "failed (result 0)", after.c_str());
    }
  }

  void forget_unanswered(Clock::time_point now) {
    // The loop header has no step: erase() returns the next entry, and advancing past an erased
    // one would be invalid.
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (now - it->second < kAckPatience) {
        ++it;
        continue;
      }
      // A reply that comes after this is still decoded, only without its delay.
      say("no SET_POINT_ACK for command %s within %lld s", it->first.c_str(),
          static_cast<long long>(kAckPatience.count()));
      it = pending_.erase(it);
    }
    for (auto it = pending_requests_.begin(); it != pending_requests_.end();) {
      if (now - it->second < kAckPatience) {
        ++it;
        continue;
      }
      say("no reply to property request %s within %lld s (is the unit subscribed to its topic?)",
          it->first.c_str(), static_cast<long long>(kAckPatience.count()));
      it = pending_requests_.erase(it);
    }
  }

  void send_command() {
    // Set before sending and from the present time, so a failed publish waits a full period too,
    // and a stretch offline is not followed by a burst of overdue commands.
    next_command_ = Clock::now() + std::chrono::seconds(options_.period_sec);
    // Uses the count before it is raised: with the four default values, commands 1 to 4 carry 26.0
    // to 30.5 and command 5 carries 26.0 again. complete() has ensured that the list is not empty,
    // so the remainder is defined.
    const std::string& value = options_.values[sent_count_ % options_.values.size()];
    std::string cmdid = std::to_string(++sent_count_);
    std::string uuid = options_.random_uuid ? random_uuid() : kSubscribedUuid;
    std::string topic = kCommandPrefix + uuid;
    std::string payload =
        set_point_command(cmdid, options_.fsuid, options_.device, options_.signal, value);
    say("SET_POINT %s on %s: %s %s = %s", cmdid.c_str(), topic.c_str(), options_.device.c_str(),
        options_.signal.c_str(), value.c_str());
    say("  %s", payload.c_str());
    MQTTClient_message message = MQTTClient_message_initializer;
    message.payload = payload.data();
    message.payloadlen = static_cast<int>(payload.size());
    message.qos = kQos;
    // Not waited for: the synchronous client would hold the loop in 100 ms steps, and the
    // acknowledgment itself tells that the command arrived.
    MQTTClient_deliveryToken token = 0;
    // Recorded before the publish so that the delay includes the sending. A failed publish removes
    // the entry again, or it would be reported as unanswered later.
    pending_[cmdid] = Clock::now();
    int rc = MQTTClient_publishMessage(client_, topic.c_str(), &message, &token);
    if (rc != MQTTCLIENT_SUCCESS) {
      say("  publish failed (rc %d)", rc);
      pending_.erase(cmdid);
    }
  }

  // ---- ctiot property requests, answered on "ctiot/upload/.../property/..." ----

  // A synchronous request for --device's --signal, addressed as a sub-device of the main
  // device; a write carries the next set value.
  std::string property_request(const std::string& message_id, const std::string* value) const {
    Json request(json_object_new_object());
    json_object* r = request.get();
    json_object_object_add(r, "deviceId", json_object_new_string(options_.main_device.c_str()));
    json_object_object_add(r, "isSubDevice", json_object_new_int(1));
    json_object_object_add(r, "subDeviceId", json_object_new_string(options_.device.c_str()));
    json_object_object_add(r, "requestType", json_object_new_int(1));
    json_object_object_add(r, "messageId", json_object_new_string(message_id.c_str()));
    json_object* properties = json_object_new_array();
    // A null value makes this a read, which lists bare IDs: ["S1"]. A write lists objects:
    // [{"id":"S1","value":"26.0"}].
    if (value == nullptr) {
      json_object_array_add(properties, json_object_new_string(options_.signal.c_str()));
    } else {
      json_object* p = json_object_new_object();
      json_object_object_add(p, "id", json_object_new_string(options_.signal.c_str()));
      json_object_object_add(p, "value", json_object_new_string(value->c_str()));
      json_object_array_add(properties, p);
    }
    json_object_object_add(r, "properties", properties);
    return json_object_to_json_string_ext(r, JSON_C_TO_STRING_PLAIN);
  }

  void send_property_request(const char* access, const std::string* value) {
    // Both requests of a round share a number, and the prefix keeps their keys apart: "read-1" and
    // "write-1". The reply's "messageId" is looked up under this key.
    const std::string message_id = std::string(access) + "-" + std::to_string(request_count_);
    char topic[300];
    // access goes into the topic as well as the ID, so it must be "read" or "write": for device
    // D1, "ctiot/download///D1/property/read".
    std::snprintf(topic, sizeof topic, kPropertyRequestTopic, options_.main_device.c_str(), access);
    const std::string payload = property_request(message_id, value);
    say("property %s %s on %s: %s %s%s%s", access, message_id.c_str(), topic,
        options_.device.c_str(), options_.signal.c_str(), value != nullptr ? " = " : "",
        value != nullptr ? value->c_str() : "");
    say("  %s", payload.c_str());
    MQTTClient_message message = MQTTClient_message_initializer;
    // Paho's payload field is a non-const pointer, while the string here is const.
    message.payload = const_cast<char*>(payload.data());
    message.payloadlen = static_cast<int>(payload.size());
    message.qos = kQos;
    MQTTClient_deliveryToken token = 0;
    pending_requests_[message_id] = Clock::now();
    int rc = MQTTClient_publishMessage(client_, topic, &message, &token);
    if (rc != MQTTCLIENT_SUCCESS) {
      say("  publish failed (rc %d)", rc);
      pending_requests_.erase(message_id);
    }
  }

  void send_property_requests() {
    // One timer serves both requests and is moved before sending, so a failed publish waits for
    // the next round.
    next_property_request_ = Clock::now() + std::chrono::seconds(options_.property_period_sec);
    ++request_count_;
    // The counter was raised just above, so 1 is taken off: round 1 writes the first value. It is
    // separate from sent_count_, so writes and set points may carry different values at the same
    // time.
    const std::string& value = options_.values[(request_count_ - 1) % options_.values.size()];
    send_property_request("read", nullptr);
    send_property_request("write", &value);
  }

  // ", N ms after the request" when this console asked, and forgets the request.
  std::string after_request(const char* message_id) {
    // A reply without a "messageId", or to a request from someone else, finds no entry and gets an
    // empty suffix.
    auto sent = pending_requests_.find(message_id != nullptr ? message_id : "");
    if (sent == pending_requests_.end()) return "";
    auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent->second).count();
    char text[48];
    std::snprintf(text, sizeof text, ", %.1f ms after the request",
                  static_cast<double>(us) / 1000.0);
    pending_requests_.erase(sent);
    return text;
  }

  // "success" or "failed", the error code if any, then ": id = value, ..." of the reply.
  static std::string property_outcome(json_object* reply) {
    json_object* success = nullptr;
    // An absent "success" leaves the pointer null, which json-c reads as 0, so the outcome is
    // "failed".
    json_object_object_get_ex(reply, "success", &success);
    std::string outcome = json_object_get_int(success) == 1 ? "success" : "failed";
    json_object* err = nullptr;
    if (json_object_object_get_ex(reply, "errCode", &err)) {
      outcome += " (errCode " + std::to_string(json_object_get_int(err)) + ")";
    }
    json_object* properties = nullptr;
    json_object_object_get_ex(reply, "properties", &properties);
    // Also covers a reply without "properties": json-c treats the null pointer as a JSON null,
    // which is not an array.
    if (!json_object_is_type(properties, json_type_array)) return outcome;
    for (size_t i = 0; i < json_object_array_length(properties); ++i) {
      json_object* p = json_object_array_get_idx(properties, i);
      // A reply with two properties reads "success: S1 = 26.0, S2 = 27.5". The separator changes
      // after the first, and an ID or value that is absent or not a text shows as "?".
      outcome += std::string(i == 0 ? ": " : ", ") + or_unknown(member_text(p, "id")) + " = " +
                 or_unknown(member_text(p, "value"));
    }
    return outcome;
  }

  // The reply's outcome, with its properties, and how long it took when this console
  // asked.
  void summarise_property_reply(const std::string& topic, json_object* reply) {
    // Read from the topic, not from the body; a topic without the write segment counts as a read.
    const char* access = topic.find("/property/write/") != std::string::npos ? "write" : "read";
    const char* message_id = member_text(reply, "messageId");
    // Called once and kept, because the lookup also erases the pending entry.
    const std::string after = after_request(message_id);
    say("  property %s %s -> %s%s", access, message_id ? message_id : "(no messageId)",
        property_outcome(reply).c_str(), after.c_str());
  }

  // ---- ctiot uplinks: plain JSON messages on "ctiot/upload/..." topics ----

  void subscribe_ctiot() {
    int rc = MQTTClient_subscribe(client_, kCtiotUplinks, kQos);
    if (rc != MQTTCLIENT_SUCCESS) {
      say("subscribe %s failed (rc %d)", kCtiotUplinks, rc);
      return;
    }
    say("subscribed to \"%s\" (the unit's ctiot uplinks)", kCtiotUplinks);
  }

  // A missing key and a value that is not an array both count as 0, so the summaries can print a
  // count without checking first.
  static size_t length_of(json_object* o, const char* key) {
    json_object* a = nullptr;
    return json_object_object_get_ex(o, key, &a) && json_object_is_type(a, json_type_array)
               ? json_object_array_length(a)
               : 0;
  }

  // What a ctiot message is, told by its members.
  static std::string ctiot_summary(json_object* msg) {
    // The tests below run from top to bottom and the first member found names the message, so one
    // with both "isFull" and "success" is described as an upload.
    const char* device = member_text(msg, "deviceId");
    const char* sub = member_text(msg, "subDeviceId");
    std::string who = std::string(device ? device : "?") + (sub ? std::string(" / ") + sub : "");
    json_object* full = nullptr;
    if (json_object_object_get_ex(msg, "isFull", &full)) {
      bool is_full = json_object_get_int(full) == 1;
      return std::string("ctiot property ") + (is_full ? "full" : "change") + " upload for " + who +
             ": " + std::to_string(length_of(msg, "properties")) + " properties, " +
             std::to_string(length_of(msg, "subDeviceList")) + " sub-device(s) with news";
    }
    // Passing null for the value asks only whether the key is present.
    if (json_object_object_get_ex(msg, "events", nullptr)) {
      return "ctiot event upload for " + who + ": " + std::to_string(length_of(msg, "events")) +
             " event(s)";
    }
    if (const char* type = member_text(msg, "msgType")) {
      return std::string("ctiot reply ") + type + " for " + who;
    }
    if (json_object_object_get_ex(msg, "success", nullptr)) {
      return "ctiot property reply for " + who;
    }
    return "ctiot message for " + who;
  }

  void handle_ctiot(const std::string& topic, std::string_view payload) {
    Json msg = parse_json(payload);
    if (!msg) {
      say("%s: %zu bytes, not JSON", topic.c_str(), payload.size());
      return;
    }
    say("%s on %s, decoded:", ctiot_summary(msg.get()).c_str(), topic.c_str());
    say_block(readable(msg.get()));
    // Decided by the member, not the topic: whatever ctiot_summary() called the message, one with
    // "success" also gets an outcome line, and its pending request is settled.
    if (json_object_object_get_ex(msg.get(), "success", nullptr)) {
      summarise_property_reply(topic, msg.get());
    }
  }

  Options options_;
  MQTTClient client_ = nullptr;
  // Until this is set, tick() leaves both timers alone, so their default time points are not
  // compared.
  bool seen_upload_ = false;
  Clock::time_point next_command_{};
  // Serves two purposes: it picks the next value and, once raised, becomes the "cmdid".
  size_t sent_count_ = 0;
  std::map<std::string, Clock::time_point> pending_;  // by "cmdid"
  Clock::time_point next_property_request_{};
  size_t request_count_ = 0;
  std::map<std::string, Clock::time_point> pending_requests_;  // by "messageId"
};

// True when a whole line (Enter) was read from stdin; clears read_stdin at end of input.
bool enter_pressed(bool& read_stdin) {
  if (!read_stdin) return false;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  // A timeout of 0 returns at once, so stdin does not hold up the loop; the waiting is done in
  // receive_one().
  if (poll(&p, 1, 0) <= 0) return false;
  char buffer[256];
  ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
  // At end of input poll() keeps reporting stdin as readable, so the flag is cleared to stop
  // asking.
  if (n <= 0) {
    read_stdin = false;
    return false;
  }
  // What was typed is thrown away. Several lines fetched by one read count as a single Enter.
  return std::memchr(buffer, '\n', static_cast<size_t>(n)) != nullptr;
}

bool stop_requested(const sigset_t& stop_signals) {
  // With a zero timeout the call takes a signal that is already pending or returns -1 at once. It
  // relies on the signals being blocked, since otherwise they would be delivered instead of
  // staying pending.
  timespec zero{0, 0};
  return sigtimedwait(&stop_signals, nullptr, &zero) > 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Options> options = parse_options(argc, argv);
  if (!options) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Before Paho starts any thread; the loop below takes them.
  const sigset_t stop_signals = block_stop_signals();

  // Each message leaves in one write, flushed below, so a decoded frame is not torn by the
  // lines of the site host that share the terminal.
  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  // A separate copy, because enter_pressed() clears it at end of input while the console keeps its
  // own options.
  bool read_stdin = options->read_stdin;
  Console console(*options);
  if (!console.create()) return 1;
  while (!stop_requested(stop_signals)) {
    // connect() is tried only when the connection is down, and a failure skips the rest of the
    // round, so nothing is received or sent without one.
    if (!console.connected() && !console.connect()) {
      // stdout is fully buffered, so without this the failure message would stay hidden during the
      // sleep.
      std::fflush(stdout);
      sleep(1);
      continue;
    }
    // The round goes on after a loss: tick() still runs, and a publish it attempts is reported as
    // failed. The next round finds the client disconnected and connects again.
    if (!console.receive_one()) say("connection lost; reconnecting");
    console.tick(enter_pressed(read_stdin));
    std::fflush(stdout);
  }
  // Returning from main() runs the console's destructor, which disconnects, and then flushes this
  // last line.
  say("stopping");
  return 0;
}
