// registration-server: a stand-in for the IoT cloud's registration server, for the tests
// and the demo. It listens on loopback only and answers each POST of
// "/v1/common/register" with a configurable JSON answer. To show how the unit copes with
// real servers and links it can also answer late, in several segments, padded past
// 1024 bytes, with garbage, not at all, or close the connection at once.
//
// The first line on standard output is "registration: listening on 127.0.0.1:PORT"
// (PORT chosen by the system unless --port is given); then one line per request. The
// answer's body is never printed: it carries the device secret.
#include <arpa/inet.h>
#include <fcntl.h>
#include <json-c/json.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "stop_signals.h"

namespace {

constexpr const char kUsage[] =
    "usage: registration-server [--port N] [--answer JSON | --answer-file FILE | --raw-file FILE]\n"
    "                           [--status CODE] [--delay-ms MS] [--segments N]\n"
    "                           [--segment-gap-ms MS] [--pad N] [--close-early] [--silent]\n"
    "                           [--garbage N] [--request-file FILE] [--connections N]\n"
    "                           [--port-file FILE]\n"
    "  --port N            port on 127.0.0.1 (default 0: the system chooses)\n"
    "  --answer JSON       the JSON body of each answer (default: a registered device)\n"
    "  --answer-file FILE  the same, read from a file (keeps a secret off the command line)\n"
    "  --raw-file FILE     send the file's bytes as the whole answer, headers included\n"
    "  --status CODE       status code of the answer (default 200)\n"
    "  --delay-ms MS       wait before the first byte of the answer\n"
    "  --segments N        send the answer in N writes (default 1): the headers, then the\n"
    "                      body in parts\n"
    "  --segment-gap-ms MS pause between the writes (default 100)\n"
    "  --pad N             N blanks after the body's first '{' (still the same JSON)\n"
    "  --close-early       close each connection at once, reading and answering nothing\n"
    "  --silent            read the request and never answer (hold the connection open)\n"
    "  --garbage N         answer with N bytes that are not HTTP\n"
    "  --request-file FILE write each request received to FILE, as received\n"
    "  --connections N     end after N connections (default: run until SIGINT or SIGTERM)\n"
    "  --port-file FILE    once listening, write the port to FILE (for scripts)\n";

constexpr const char kRegisterPath[] = "/v1/common/register";
constexpr const char kDefaultAnswer[] =
    "{\"code\": 0, \"data\": {\"deviceSecret\": \"stand-in-secret\", \"productId\": "
    "\"stand-in-product\"}}";
constexpr const char kNotFoundAnswer[] = "{\"code\": 404, \"msg\": \"no such path\"}";
// Tested between reads, so the last chunk may carry a request past it by up to 4095 bytes.
constexpr size_t kRequestCap = size_t{64} * 1024;
// The limit for receiving a whole request, not for a single read.
constexpr auto kRequestWait = std::chrono::seconds(5);

struct Options {
  int port = 0;
  std::string body = kDefaultAnswer;
  // Optional rather than merely empty, so that an empty file still counts as the chosen answer.
  std::optional<std::string> raw;
  int status = 200;
  int delay_ms = 0;
  int segments = 1;
  int segment_gap_ms = 100;
  size_t pad = 0;
  bool close_early = false;
  bool silent = false;
  size_t garbage = 0;
  std::string request_file;
  std::string port_file;
  // Negative means no limit. The option itself accepts 1 or more, so only this default gives that.
  long connections = -1;
};

std::optional<std::string> read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::optional<long> number(const char* text, long low, long high) {
  char* end = nullptr;
  // strtol() reports overflow through errno and never clears it, so an old value would look like a
  // failure.
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  // end == text means no digits at all, and a character left at end means trailing text, as in
  // "80x".
  if (errno != 0 || end == text || *end != '\0' || v < low || v > high) return std::nullopt;
  return v;
}

// Sets field to value read as a number in [low, high]; false when it is not one.
template <typename Field>
bool set_number(Field& field, const char* value, long low, long high) {
  const std::optional<long> v = number(value, low, high);
  if (v) field = static_cast<Field>(*v);
  return v.has_value();
}

// A numeric option with its value; nullopt when name is not a numeric option.
std::optional<bool> take_number_option(Options& o, const std::string& name, const char* value) {
  if (name == "--port") return set_number(o.port, value, 0, 65535);
  if (name == "--status") return set_number(o.status, value, 100, 999);
  if (name == "--delay-ms") return set_number(o.delay_ms, value, 0, 600000);
  if (name == "--segments") return set_number(o.segments, value, 1, 1000);
  if (name == "--segment-gap-ms") return set_number(o.segment_gap_ms, value, 0, 60000);
  if (name == "--pad") return set_number(o.pad, value, 0, 1 << 20);
  if (name == "--garbage") return set_number(o.garbage, value, 1, 1 << 20);
  if (name == "--connections") return set_number(o.connections, value, 1, 1000000);
  return std::nullopt;
}

// One option with its value; false when the option is unknown or its value is bad.
bool take_option(Options& o, const std::string& name, const char* value) {
  // A set but false result is a known option with a bad value; it must end the search here, while
  // nullopt goes on to the names below.
  if (const std::optional<bool> taken = take_number_option(o, name, value)) return *taken;
  if (name == "--answer") {
    o.body = value;
    return true;
  }
  if (name == "--request-file" || name == "--port-file") {
    (name == "--request-file" ? o.request_file : o.port_file) = value;
    return true;
  }
  if (name == "--answer-file" || name == "--raw-file") {
    // The file is read while parsing the options, so later changes to it have no effect, and one
    // that cannot be opened makes the option fail.
    std::optional<std::string> content = read_whole(value);
    if (!content) return false;
    (name == "--answer-file" ? o.body : o.raw.emplace()) = std::move(*content);
    return true;
  }
  return false;
}

std::optional<Options> parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--close-early") {
      o.close_early = true;
    } else if (arg == "--silent") {
      o.silent = true;
    } else if (i + 1 >= argc || !take_option(o, arg, argv[++i])) {
      return std::nullopt;
    }
  }
  return o;
}

// ---- Sockets ----------------------------------------------------------------------------

class Fd {
 public:
  // Owns the descriptor and closes it when destroyed; a negative number means it holds none.
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  // The source is set to -1 so that the descriptor is closed once, by its new owner.
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::optional<Fd> listen_on_loopback(int port, int& bound_port) {
  Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return std::nullopt;
  const int on = 1;
  // Lets a restarted server bind the same port while old connections on it are still in TIME_WAIT.
  setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(fd.get(), 16) != 0) {
    return std::nullopt;
  }
  // With port 0 the system picks one during bind(), so the real number has to be read back from
  // the socket.
  socklen_t len = sizeof addr;
  getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
  bound_port = ntohs(addr.sin_port);
  return fd;
}

// Waits for fd to show events, or for a stop signal (false then).
bool wait_ready(int fd, short events, int stop_fd, int timeout_ms) {
  pollfd p[2] = {{fd, events, 0}, {stop_fd, POLLIN, 0}};
  for (;;) {
    const int n = poll(p, 2, timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    // The stop signal wins when both are ready. A timeout or a poll() error also gives false, so
    // false alone does not mean a stop. A hang-up or error on fd counts as ready, which leaves it
    // to the caller's next call on fd to find out.
    return n > 0 && p[1].revents == 0 && p[0].revents != 0;
  }
}

// send() may take just part of the data, so the rest is offered again until nothing is left.
// MSG_NOSIGNAL turns writing to a closed connection into an error return; otherwise SIGPIPE would
// end the process.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// ---- The exchange -----------------------------------------------------------------------

std::optional<size_t> content_length(std::string_view head) {
  for (size_t at = 0; at < head.size();) {
    size_t eol = head.find("\r\n", at);
    // The caller cuts the head before the blank line, so its last header has no line break of its
    // own.
    if (eol == std::string_view::npos) eol = head.size();
    const std::string_view line = head.substr(at, eol - at);
    at = eol + 2;
    constexpr std::string_view kName = "content-length:";
    // Header names are case-insensitive. The size test comes first, as a view has no terminator to
    // stop the comparison.
    if (line.size() > kName.size() && strncasecmp(line.data(), kName.data(), kName.size()) == 0) {
      // strtoul() needs a terminated string, hence the copy. It skips the blank after the colon,
      // so " 27" gives 27; a value without digits gives 0.
      return std::strtoul(std::string(line.substr(kName.size())).c_str(), nullptr, 10);
    }
  }
  return std::nullopt;
}

// True once the request holds its headers and the body its Content-Length announces.
bool request_complete(const std::string& request) {
  const size_t head_end = request.find("\r\n\r\n");
  if (head_end == std::string::npos) return false;
  const std::optional<size_t> length =
      content_length(std::string_view(request).substr(0, head_end));
  // The 4 is the blank line's "\r\n\r\n". With head_end at 100 and a length of 27, the request is
  // complete at 131 bytes; without the header it is complete at 104.
  return request.size() >= head_end + 4 + length.value_or(0);
}

// The request as received: headers and the body its Content-Length announces, or what
// came before the client stopped or the wait ended.
std::string read_request(int fd, int stop_fd) {
  std::string request;
  // One deadline for the whole loop, so a client that sends a byte now and then cannot extend the
  // wait.
  const auto deadline = std::chrono::steady_clock::now() + kRequestWait;
  char chunk[4096];
  while (request.size() < kRequestCap && !request_complete(request)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !wait_ready(fd, POLLIN, stop_fd, static_cast<int>(left.count()))) {
      break;
    }
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    // 0 means the client has finished sending and a negative value is an error; either way what
    // has arrived so far is returned.
    if (n <= 0) break;
    request.append(chunk, static_cast<size_t>(n));
  }
  return request;
}

std::string reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

std::string with_padding(std::string body, size_t pad) {
  // JSON allows blanks after a brace: a pad of 3 turns {"a":1} into {   "a":1}. A body without a
  // brace gets them in front.
  const size_t brace = body.find('{');
  body.insert(brace == std::string::npos ? 0 : brace + 1, pad, ' ');
  return body;
}

// Letters and digits without a line break or a brace: not HTTP, and no JSON in it.
std::string garbage(size_t n) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789 <>!?#*";
  std::string out(n, ' ');
  // A fixed start makes the bytes the same on each run for a given n. It must not be zero, since
  // shifts and XORs would keep a zero state at zero.
  uint32_t state = 2463534242u;
  for (char& c : out) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // The - 1 leaves out the array's terminating null.
    c = kAlphabet[state % (sizeof kAlphabet - 1)];
  }
  return out;
}

// The whole answer, and where its header block ends.
struct Answer {
  std::string text;
  // Equal to the text's size when there is no separate body, as for raw and garbage answers.
  size_t head_length = 0;
};

Answer answer_for(const Options& o, std::string_view request) {
  // Raw bytes take precedence over garbage, and garbage over a proper answer. Both are marked as
  // all head, so segments_of() sends them in one write whatever the segment count.
  if (o.raw) return {*o.raw, o.raw->size()};
  if (o.garbage > 0) return {garbage(o.garbage), o.garbage};
  // rfind() from position 0 tests for a prefix. The blank after the path is part of it, so a
  // longer path such as "/v1/common/register2" does not match.
  const bool registration = request.rfind(std::string("POST ") + kRegisterPath + " ", 0) == 0;
  // The configured status and padding apply to registrations; other requests get a plain 404.
  const int status = registration ? o.status : 404;
  const std::string body = registration ? with_padding(o.body, o.pad) : kNotFoundAnswer;
  // The length is taken from the finished body, so it includes the padding.
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
                     "\r\nContent-Type: application/json;charset=UTF-8\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  const size_t head_length = head.size();
  return {head + body, head_length};
}

// One write for the whole answer; with several, the headers in the first and the body
// split evenly over the others. TCP_NODELAY keeps each write a segment of its own.
std::vector<std::string_view> segments_of(const Answer& a, int count) {
  // The segments are views into a.text, so the answer must outlive them.
  const std::string_view text = a.text;
  const std::string_view body = text.substr(a.head_length);
  if (count <= 1 || body.empty()) return {text};
  std::vector<std::string_view> out = {text.substr(0, a.head_length)};
  const size_t parts = static_cast<size_t>(count - 1);
  // Rounded up so that the parts never outnumber the writes asked for. A count of 4 with a 10-byte
  // body gives 3 parts and a step of 4, hence 4, 4 and 2 bytes. A body shorter than the number of
  // parts goes a byte at a time, in fewer writes.
  const size_t step = (body.size() + parts - 1) / parts;
  for (size_t at = 0; at < body.size(); at += step) out.push_back(body.substr(at, step));
  return out;
}

std::string device_id_of(std::string_view request) {
  const size_t head_end = request.find("\r\n\r\n");
  if (head_end == std::string_view::npos) return "(no body)";
  json_object* root = json_tokener_parse(std::string(request.substr(head_end + 4)).c_str());
  std::string id = root == nullptr ? "(not JSON)" : "(none)";
  json_object* member = nullptr;
  if (root != nullptr && json_object_object_get_ex(root, "deviceId", &member)) {
    // Written as JSON, so a string ID appears with its quotes. The text belongs to root and is
    // copied before root is released.
    id = json_object_to_json_string(member);
  }
  json_object_put(root);
  return id;
}

std::string request_line(std::string_view request) {
  const size_t eol = request.find("\r\n");
  // Without a line break eol is npos, so the minimum still limits the output to 200 characters.
  return std::string(request.substr(0, std::min(eol, size_t{200})));
}

void save_request(const std::string& path, const std::string& request) {
  if (path.empty()) return;
  // Truncated on each call, so the file holds the latest request.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << request;
}

void hold_until_client_closes(int fd, int stop_fd) {
  char chunk[4096];
  while (wait_ready(fd, POLLIN, stop_fd, -1)) {
    // What the client still sends is read and thrown away; otherwise the socket would stay
    // readable and its close would not be noticed.
    if (recv(fd, chunk, sizeof chunk, 0) <= 0) return;
  }
}

// Written whole under another name first, so a reader never sees half a number.
bool write_port_file(const std::string& path, int port) {
  const std::string temp = path + ".tmp";
  {
    // The inner block closes the stream, and so writes out its buffer, before the file is renamed.
    std::ofstream out(temp, std::ios::trunc);
    out << port << "\n";
    if (!out) return false;
  }
  // rename() replaces an existing file in one step, so the path shows either the old content or
  // the complete new one.
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

// false when a stop signal came during the exchange.
bool serve(const Options& o, int fd, int stop_fd) {
  if (o.close_early) {
    std::printf("registration: connection closed at once\n");
    // Nothing more is needed: the caller's Fd closes the connection at the end of its loop pass.
    return true;
  }
  const std::string request = read_request(fd, stop_fd);
  save_request(o.request_file, request);
  if (o.silent) {
    std::printf("registration: %s deviceId %s -> no answer\n", request_line(request).c_str(),
                device_id_of(request).c_str());
    // Flushed here because the caller does so only after the return, which may be a long time off
    // while the connection is held.
    std::fflush(stdout);
    hold_until_client_closes(fd, stop_fd);
    return true;
  }
  if (o.delay_ms > 0 && wait_ready(stop_fd, POLLIN, stop_fd, o.delay_ms)) return false;
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // Kept in a local variable because the parts below are views into its text.
  const Answer answer = answer_for(o, request);
  const std::vector<std::string_view> parts = segments_of(answer, o.segments);
  size_t sent = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    // No gap before the first part: three parts have two pauses between them.
    if (i > 0 && o.segment_gap_ms > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(o.segment_gap_ms));
    }
    // A failed send ends the answer, and sent then counts just the parts that went out whole.
    if (!send_all(fd, parts[i])) break;
    sent += parts[i].size();
  }
  std::printf("registration: %s deviceId %s -> %zu bytes in %zu segment(s)\n",
              request_line(request).c_str(), device_id_of(request).c_str(), sent, parts.size());
  return true;
}

// Serves connections until the count is reached or a stop signal arrives.
void serve_connections(const Options& options, int listener, int stop_fd) {
  for (long served = 0; options.connections < 0 || served < options.connections; ++served) {
    // Waits without a time limit, as the stop descriptor can always end it.
    if (!wait_ready(listener, POLLIN, stop_fd, -1)) return;
    // Lives for one pass of the loop, so the connection is closed before the next one is accepted.
    // Clients are served one at a time, and the others wait in the listen queue.
    Fd client(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    if (client.get() < 0) continue;
    const bool go_on = serve(options, client.get(), stop_fd);
    std::fflush(stdout);
    if (!go_on) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = parse_options(argc, argv);
  if (!options) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const sigset_t stop_signals = block_stop_signals();
  // A signal must be blocked to be collected through a signalfd, so the mask comes first. The
  // descriptor is polled but never read, so after a stop signal it stays readable and later waits
  // see it too.
  Fd stop_fd(signalfd(-1, &stop_signals, SFD_CLOEXEC));
  int port = 0;
  std::optional<Fd> listener = listen_on_loopback(options->port, port);
  if (stop_fd.get() < 0 || !listener) {
    std::fprintf(stderr, "registration-server: cannot listen on 127.0.0.1:%d: %s\n", options->port,
                 std::strerror(errno));
    return 1;
  }
  std::printf("registration: listening on 127.0.0.1:%d\n", port);
  // Output to a pipe is buffered, so without the flush a script waiting for this line would not
  // see it yet.
  std::fflush(stdout);
  // Written once the socket is listening, so whoever finds the file can connect right away.
  if (!options->port_file.empty() && !write_port_file(options->port_file, port)) {
    std::fprintf(stderr, "registration-server: cannot write %s\n", options->port_file.c_str());
    return 1;
  }
  serve_connections(*options, listener->get(), stop_fd.get());
  return 0;
}
