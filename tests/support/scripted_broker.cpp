#include "support/scripted_broker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace fsulink::testing {

namespace {

constexpr uint8_t kConnect = 1;
constexpr uint8_t kPublish = 3;
constexpr uint8_t kSubscribe = 8;
constexpr uint8_t kPingReq = 12;
constexpr uint8_t kDisconnect = 14;
constexpr int kPollMs = 20;

std::string remaining_length(size_t n) {
  std::string out;
  do {
    uint8_t byte = n % 128;
    n /= 128;
    if (n > 0) byte |= 0x80;
    out.push_back(static_cast<char>(byte));
  } while (n > 0);
  return out;
}

std::string packet(uint8_t first, const std::string& body) {
  return std::string(1, static_cast<char>(first)) + remaining_length(body.size()) + body;
}

std::string u16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xff)}; }

uint16_t read_u16(const std::string& s, size_t at) {
  return static_cast<uint16_t>((static_cast<uint8_t>(s[at]) << 8) |
                               static_cast<uint8_t>(s[at + 1]));
}

// The length of the first whole packet in buffer (header included), 0 when incomplete.
size_t whole_packet(const std::string& buffer, size_t& header) {
  size_t value = 0;
  size_t multiplier = 1;
  for (size_t i = 1; i < buffer.size() && i <= 4; ++i) {
    const auto byte = static_cast<uint8_t>(buffer[i]);
    value += (byte & 0x7f) * multiplier;
    multiplier *= 128;
    if ((byte & 0x80) == 0) {
      header = i + 1;
      return buffer.size() >= header + value ? header + value : 0;
    }
  }
  return 0;
}

}  // namespace

ScriptedBroker::ScriptedBroker() {
  listener_ = platform::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_.get(), 4) != 0 ||
      ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("scripted broker: no loopback listener");
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { run(); });
}

ScriptedBroker::~ScriptedBroker() {
  stop_ = true;
  thread_.join();
}

void ScriptedBroker::run() {
  while (!stop_) {
    pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {-1, POLLIN, 0}};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      fds[1].fd = client_.get();
    }
    if (::poll(fds, 2, kPollMs) <= 0) continue;
    if ((fds[0].revents & POLLIN) != 0) accept_client();
    if (fds[1].fd >= 0 && fds[1].revents != 0 && !read_client()) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (client_.get() == fds[1].fd) client_.reset();
    }
  }
}

void ScriptedBroker::accept_client() {
  platform::UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (fd.get() < 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  client_ = std::move(fd);
  inbound_.clear();
}

bool ScriptedBroker::read_client() {
  char buf[4096];
  int fd = -1;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fd = client_.get();
  }
  if (fd < 0) return false;
  const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
  if (n < 0) return true;
  inbound_.append(buf, static_cast<size_t>(n));
  size_t header = 0;
  while (size_t whole = whole_packet(inbound_, header)) {
    const auto first = static_cast<uint8_t>(inbound_[0]);
    handle(first, inbound_.substr(header, whole - header));
    inbound_.erase(0, whole);
    if (first >> 4 == kDisconnect) return false;
  }
  return true;
}

void ScriptedBroker::handle(uint8_t first, const std::string& body) {
  switch (first >> 4) {
    case kConnect: {
      write_client(packet(0x20, std::string("\0\0", 2)));
      std::lock_guard<std::mutex> lock(mutex_);
      ++connects_;
      changed_.notify_all();
      break;
    }
    case kSubscribe: {
      // Packet id, then per filter: length, text, requested QoS, which is granted.
      std::string granted;
      for (size_t at = 2; at + 2 <= body.size();) {
        at += 2 + read_u16(body, at);
        if (at < body.size()) granted.push_back(body[at++]);
      }
      write_client(packet(0x90, body.substr(0, 2) + granted));
      break;
    }
    case kPingReq:
      write_client(packet(0xd0, ""));
      break;
    case kPublish: {
      const int qos = (first >> 1) & 3;
      const uint16_t topic_length = read_u16(body, 0);
      BrokerMessage m{body.substr(2, topic_length), "", qos};
      size_t at = 2 + topic_length;
      const std::string id = qos > 0 ? body.substr(at, 2) : std::string();
      m.payload = body.substr(at + id.size());
      if (qos == 1 && !withhold_) write_client(packet(0x40, id));
      std::lock_guard<std::mutex> lock(mutex_);
      received_.push_back(std::move(m));
      changed_.notify_all();
      break;
    }
    default:
      break;  // PUBACKs of what this side sent, and the rest: nothing to answer
  }
}

void ScriptedBroker::write_client(const std::string& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (client_.get() >= 0) ::send(client_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

bool ScriptedBroker::send(const std::string& topic, const std::string& payload, int qos) {
  std::string body = u16(static_cast<uint16_t>(topic.size())) + topic;
  std::lock_guard<std::mutex> lock(mutex_);
  if (client_.get() < 0) return false;
  if (qos > 0) body += u16(next_id_++);
  if (next_id_ == 0) next_id_ = 1;
  const std::string bytes = packet(static_cast<uint8_t>(0x30 | (qos << 1)), body + payload);
  return ::send(client_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(bytes.size());
}

void ScriptedBroker::drop_client() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (client_.get() >= 0) ::shutdown(client_.get(), SHUT_RDWR);
}

std::vector<BrokerMessage> ScriptedBroker::received() {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

bool ScriptedBroker::wait_received(const std::string& prefix, size_t count,
                                   std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    size_t n = 0;
    for (const BrokerMessage& m : received_) n += m.topic.rfind(prefix, 0) == 0 ? 1 : 0;
    return n >= count;
  });
}

bool ScriptedBroker::wait_connects(int count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return connects_ >= count; });
}

int ScriptedBroker::connects() {
  std::lock_guard<std::mutex> lock(mutex_);
  return connects_;
}

}  // namespace fsulink::testing
