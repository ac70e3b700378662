/*
 * Sends a JSON POST over a connected socket and later reads the answer back as text. post_json()
 * builds the request and pushes it out without blocking in send, and leaves the socket open for
 * the second step. receive_json() takes the socket over, fills an AnswerReader until the answer is
 * whole, the peer closes or time runs out, then extracts the JSON. The two C functions at the end
 * wrap these steps, the second handing the text over as a malloc'ed string.
 */
#include "network/http_json_exchange.h"

#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "fsulink.h"
#include "network/http_answer.h"
#include "network/http_request_text.h"
#include "network/wait_for.h"
#include "platform/boundary.h"
#include "platform/files.h"

namespace fsulink::network {

namespace {

constexpr char kSendFailed[] = "JSON SEND FAIL:%s";
constexpr char kSendDone[] = "JSON SEND success:%s";
constexpr char kClosedByError[] = "SOCK IS CLOSE BY ERR";
constexpr char kWaiting[] = "SOCK IS RECV wait -%d0 ms";
constexpr char kClosedByServer[] = "SOCK IS CLOSE BY SC";
constexpr char kClosedByTimeout[] = "SOCK IS CLOSE BY TIMEOUT";
constexpr char kClosedBySelf[] = "SOCK IS CLOSE BY SU";
constexpr char kReceived[] = "login RcvLen:%d";
constexpr char kNoHeader[] = "no InfoHeader--%d\r\n";

// A peer that stops reading must not hold the caller's thread for ever.
constexpr std::chrono::milliseconds kSendWait{5000};
// The receive step is counted in polls of this length.
constexpr int kPollStepMs = 10;

// MSG_NOSIGNAL: a peer that has gone must give an error, not a SIGPIPE that ends the host.
bool send_all(int fd, const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    // A send may take only part of the text, so the pointer and the remainder advance by what was
    // accepted. MSG_DONTWAIT makes a full socket buffer show up as EAGAIN instead of blocking
    // here.
    const ssize_t n = ::send(fd, p, left, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      p += n;
      left -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The wait starts anew at each stall, so it bounds the time without progress, not the whole
      // send.
      if (!wait_for(fd, POLLOUT, kSendWait)) return false;
    } else {
      return false;
    }
  }
  return true;
}

enum class Ended { kWhole, kServerClosed, kTimeOut };
enum class Received { kBytes, kNothing, kClosed };

// One read of what is there; a reset counts as a close.
Received receive_some(int fd, AnswerReader& answer) {
  // The room is not zero here: whole() is true once the cap is reached and read_answer() stops
  // then. With no room recv would return 0, which reads as a close.
  const ssize_t n = ::recv(fd, answer.tail(), answer.room(), MSG_DONTWAIT);
  if (n == 0) return Received::kClosed;
  if (n < 0) {
    // These errors mean only that nothing could be read just now, so the caller waits again within
    // its deadline.
    return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK ? Received::kNothing
                                                                     : Received::kClosed;
  }
  answer.commit(static_cast<size_t>(n));
  return Received::kBytes;
}

// Reads until the answer is whole, the server closes (or resets) the connection, or
// the wait has passed.
Ended read_answer(int fd, AnswerReader& answer, long long attempts) {
  if (attempts <= 0) return Ended::kTimeOut;
  using Clock = std::chrono::steady_clock;
  // One fixed deadline covers all reads, so a server that sends a few bytes at a time cannot
  // stretch the wait.
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(attempts * kPollStepMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (!wait_for(fd, POLLIN, left)) return Ended::kTimeOut;
    const Received got = receive_some(fd, answer);
    if (got == Received::kClosed) return Ended::kServerClosed;
    if (got == Received::kBytes && answer.whole()) return Ended::kWhole;
  }
}

}  // namespace

int post_json(int fd, const char* body, const char* host, int port, const char* path) {
  // Descriptor 0 is refused along with negative ones, as in receive_json().
  if (fd <= 0) return kPostNoConnection;
  const std::optional<std::string> text = post_request_text(body, host, port, path);
  if (!text) return kPostNoRequestText;
  if (!send_all(fd, *text)) {
    std::printf(kSendFailed, text->c_str());
    return kPostSendFailed;
  }
  std::printf(kSendDone, text->c_str());
  return kPostSent;
}

std::optional<std::string> receive_json(int* fd, int wait_ms) {
  if (fd == nullptr || *fd <= 0) {
    if (fd != nullptr) *fd = -1;
    SULOG_WRITE(kExchangeTag, __LINE__, kClosedByError);
    return std::nullopt;
  }
  // From here the local object owns the descriptor and the caller's copy becomes -1, so the caller
  // cannot close it a second time.
  platform::UniqueFd socket(*fd);
  *fd = -1;
  // A wait of 3000 ms gives 301 steps. The log format appends a 0 to the count and shows 3010 ms,
  // and one more step passed to read_answer() makes the real deadline 3020 ms.
  const int steps = wait_ms / kPollStepMs + 1;
  SULOG_WRITE(kExchangeTag, __LINE__, kWaiting, steps);

  AnswerReader answer;
  const Ended ended = read_answer(socket.get(), answer, static_cast<long long>(steps) + 1);
  socket.reset();
  // How the read ended matters only when nothing arrived. Bytes received before a close or a
  // timeout are still parsed, so an answer without Content-Length works too.
  if (answer.bytes().empty()) {
    SULOG_WRITE(kExchangeTag, __LINE__,
                ended == Ended::kServerClosed ? kClosedByServer : kClosedByTimeout);
    return std::nullopt;
  }
  SULOG_WRITE(kExchangeTag, __LINE__, kClosedBySelf);
  // The answer itself may hold the device secret: only its length is shown.
  std::printf(kReceived, static_cast<int>(answer.bytes().size()));
  const JsonBody body = json_body(answer.bytes());
  if (body.missing != 0) {
    std::printf(kNoHeader, body.missing);
    return std::nullopt;
  }
  // Copied out because body is a view into the buffer of answer, which is wiped and released on
  // return.
  return std::string(body.text);
}

void wipe(std::string& text) {
  // explicit_bzero is used because the compiler may drop a plain memset on memory that is not read
  // again. It must run before clear(), which sets the size to 0.
  explicit_bzero(text.data(), text.size());
  text.clear();
}

}  // namespace fsulink::network

extern "C" FSULINK_API int API_JSON_POST(int sock, const char* body, const char* host, int port,
                                         const char* path) {
  return fsulink::platform::guarded("API_JSON_POST", fsulink::network::kPostNoRequestText, [&] {
    return fsulink::network::post_json(sock, body, host, port, path);
  });
}

// Returns null when there was no connection, no answer, no JSON in it or no memory for the copy.
// The caller's socket variable is -1 afterwards.
extern "C" FSULINK_API char* API_Recv_Json_Respone(int* sock, int wait_ms) {
  return fsulink::platform::guarded("API_Recv_Json_Respone", static_cast<char*>(nullptr), [&] {
    std::optional<std::string> json = fsulink::network::receive_json(sock, wait_ms);
    if (!json) return static_cast<char*>(nullptr);
    const std::string_view body = *json;
    // The caller releases the text with free().
    auto* text = static_cast<char*>(std::malloc(body.size() + 1));
    if (text != nullptr) {
      std::memcpy(text, body.data(), body.size());
      text[body.size()] = '\0';
    }
    // Runs even when malloc failed, so the local copy is wiped either way; body views that copy
    // and must not be used after this.
    fsulink::network::wipe(*json);
    return text;
  });
}
