/*
 * Forwards TCP bytes between its clients and one loopback port, on a single thread that polls the
 * sockets. Each chunk read is queued in its direction with a due time and sent once that time has
 * come; only the direction from client to server is given the delay. The constructor listens
 * before it starts the thread, and the destructor sets a stop flag and writes to a pipe to end the
 * poll. Connections belong to the thread alone, while the recorded uplink is shared with callers
 * under a mutex.
 */
#include "support/delay_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <stdexcept>
#include <vector>

namespace fsulink::testing {

namespace {

using Clock = std::chrono::steady_clock;
// Checked before a read, not after, so a direction can pass it by almost one chunk: 8388607 bytes
// held still allows a read of 65536.
constexpr size_t kMaxHeldBytes = size_t{8} << 20;
constexpr size_t kReadChunk = size_t{64} * 1024;

sockaddr_in loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

struct Held {
  Clock::time_point due;
  std::string bytes;
};

// One direction of one connection: bytes read from `from`, written to `to` when due.
struct Direction {
  int from = -1;
  int to = -1;
  std::chrono::milliseconds delay{0};
  // In due order, since the delay is the same for every chunk of a direction; looking at the front
  // is therefore enough.
  std::deque<Held> held;
  size_t held_bytes = 0;
  bool from_closed = false;
  // Where what is read is also kept (the uplink only), with its lock.
  std::string* recorded = nullptr;
  std::mutex* recorded_mutex = nullptr;

  bool can_read() const { return !from_closed && held_bytes < kMaxHeldBytes; }
  bool read_some() {
    char buf[kReadChunk];
    const ssize_t n = ::read(from, buf, sizeof buf);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
      // Ends reading only. What is already held is still written, and done() waits for that.
      from_closed = true;
      return false;
    }
    if (n > 0 && recorded != nullptr) {
      // Recorded when read, before the delay, so uplink_bytes() can show bytes the server has not
      // received yet.
      std::lock_guard<std::mutex> lock(*recorded_mutex);
      recorded->append(buf, static_cast<size_t>(n));
    }
    if (n > 0) {
      held.push_back({Clock::now() + delay, std::string(buf, static_cast<size_t>(n))});
      held_bytes += static_cast<size_t>(n);
    }
    return true;
  }
  // Writes what is due; false when the peer is gone.
  bool write_due(Clock::time_point now) {
    while (!held.empty() && held.front().due <= now) {
      std::string& bytes = held.front().bytes;
      const ssize_t n = ::send(to, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0) return errno == EAGAIN || errno == EINTR;
      held_bytes -= static_cast<size_t>(n);
      bytes.erase(0, static_cast<size_t>(n));
      // A short write means the socket buffer is full. The rest stays at the front with its old
      // due time and goes out first on a later pass.
      if (!bytes.empty()) return true;
      held.pop_front();
    }
    return true;
  }
  bool wants_write(Clock::time_point now) const { return !held.empty() && held.front().due <= now; }
};

struct Connection {
  platform::UniqueFd client;
  platform::UniqueFd server;
  Direction up;
  Direction down;
  // One direction closed and drained ends the whole connection, including whatever the other
  // direction still holds.
  bool done() const {
    return (up.from_closed && up.held.empty()) || (down.from_closed && down.held.empty());
  }
};

}  // namespace

DelayProxy::DelayProxy(int target_port, std::chrono::milliseconds uplink_delay)
    : target_port_(target_port), delay_(uplink_delay) {
  listener_ = platform::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Port 0 lets the system choose a free port, which getsockname then reads back for port() and
  // uri().
  sockaddr_in addr = loopback(0);
  if (!listener_.valid() ||
      ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_.get(), 8) != 0) {
    throw std::runtime_error("proxy cannot listen");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("proxy pipe");
  wake_read_ = platform::UniqueFd(fds[0]);
  wake_write_ = platform::UniqueFd(fds[1]);
  thread_ = std::thread([this] { run(); });
}

DelayProxy::~DelayProxy() {
  stop_ = true;
  const char byte = 0;
  // The byte is never read back, so the pipe stays readable and even a poll entered after this
  // write returns at once.
  ssize_t ignored = ::write(wake_write_.get(), &byte, 1);
  (void)ignored;
  thread_.join();
}

std::string DelayProxy::uplink_bytes() {
  std::lock_guard<std::mutex> lock(uplink_mutex_);
  return uplink_;
}

void DelayProxy::run() {
  std::vector<std::unique_ptr<Connection>> connections;
  while (!stop_) {
    const Clock::time_point now = Clock::now();
    std::vector<pollfd> fds = {{wake_read_.get(), POLLIN, 0}, {listener_.get(), POLLIN, 0}};
    // With nothing held, the thread still wakes about every 100 ms.
    Clock::time_point next_due = now + std::chrono::milliseconds(100);
    for (auto& c : connections) {
      for (Direction* d : {&c->up, &c->down}) {
        short events = d->can_read() ? POLLIN : 0;
        fds.push_back({d->from, events, 0});
        if (d->wants_write(now)) fds.push_back({d->to, POLLOUT, 0});
        if (!d->held.empty() && d->held.front().due < next_due) next_due = d->held.front().due;
      }
    }
    // The cast drops the fraction, so 1 is added to avoid waking just before the chunk is due:
    // 12.7 ms becomes 12, then a wait of 13.
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_due - now).count();
    ::poll(fds.data(), fds.size(), static_cast<int>(wait < 0 ? 0 : wait + 1));
    if (stop_) break;
    if (fds[1].revents & POLLIN) {
      platform::UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      platform::UniqueFd server(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      sockaddr_in target = loopback(target_port_);
      if (client.valid() && server.valid() &&
          ::connect(server.get(), reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) {
        auto c = std::make_unique<Connection>();
        // Made non-blocking only after the connect, which would otherwise return before it had
        // finished and count as failed.
        set_nonblocking(client.get());
        set_nonblocking(server.get());
        c->up =
            Direction{client.get(), server.get(), delay_, {}, 0, false, &uplink_, &uplink_mutex_};
        c->down = Direction{server.get(), client.get(), std::chrono::milliseconds(0), {}, 0, false};
        c->client = std::move(client);
        c->server = std::move(server);
        connections.push_back(std::move(c));
      }
    }
    // Starts after the pipe and the listener. Entries for writing are skipped, as write_due()
    // below tries every connection anyway.
    for (size_t i = 2; i < fds.size(); ++i) {
      if (fds[i].events != POLLIN || fds[i].revents == 0) continue;
      for (auto& c : connections) {
        for (Direction* d : {&c->up, &c->down}) {
          if (d->from == fds[i].fd && d->can_read()) d->read_some();
        }
      }
    }
    // Taken again after the reads: a downlink chunk is due the moment it is read, so it goes out
    // in this same pass.
    const Clock::time_point after = Clock::now();
    for (auto it = connections.begin(); it != connections.end();) {
      Connection& c = **it;
      bool alive = c.up.write_due(after) && c.down.write_due(after);
      if (!alive || c.done()) {
        it = connections.erase(it);
      } else {
        ++it;
      }
    }
  }
}

}  // namespace fsulink::testing
