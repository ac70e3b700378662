// Registration of the device by its ID, over one HTTP JSON exchange with the
// registration server; the answer carries the device secret and the product ID.
#include <unistd.h>

#include <optional>
#include <string>

#include "fsulink.h"
#include "network/http_json_exchange.h"
#include "network/tcp_connect.h"
#include "platform/boundary.h"
#include "registration/credentials.h"
#include "registration/register_body.h"

namespace fsulink::registration {

namespace {

constexpr char kRegisterPath[] = "/v1/common/register";
constexpr int kAnswerWaitMs = 5000;
constexpr char kPosted[] = "%s:%d=>%s";
constexpr char kMissingArgument[] = "registration refused: a null argument";
constexpr char kIdRefused[] =
    "registration refused: the device ID (%zu bytes) is not UTF-8 or too long for the body "
    "(%zu bytes with the terminator)";

// The answer holds the secret: wiped when the registration is done with it.
struct WipeOnExit {
  std::string& text;
  ~WipeOnExit() { network::wipe(text); }
};

// The caller's socket until the receive step takes it over (and sets it to -1).
struct SocketVariable {
  int fd;
  ~SocketVariable() {
    if (fd > 0) ::close(fd);
  }
};

int register_device(const char* device_id, const char* server, int port, char* device_secret,
                    char* product_id) {
  if (device_id == nullptr || server == nullptr || device_secret == nullptr ||
      product_id == nullptr) {
    SULOG_WRITE(network::kExchangeTag, __LINE__, kMissingArgument);
    return kNotRegistered;
  }
  // Checked before connecting: a body that cannot be made is never half sent.
  const std::optional<std::string> body = register_body(device_id);
  if (!body) {
    SULOG_WRITE(network::kExchangeTag, __LINE__, kIdRefused, std::string_view(device_id).size(),
                kBodyCapacity);
    return kNotRegistered;
  }
  SocketVariable socket{network::connect_tcp(server, port, network::kConnectWait)};
  if (socket.fd <= 0) return kNotRegistered;
  // Its result is not needed: a failed send leaves nothing to read, which the receive
  // step reports, and it closes the socket either way.
  network::post_json(socket.fd, body->c_str(), server, port, kRegisterPath);
  SULOG_WRITE(network::kExchangeTag, __LINE__, kPosted, server, port, body->c_str());
  std::optional<std::string> answer = network::receive_json(&socket.fd, kAnswerWaitMs);
  if (!answer) return kNotRegistered;
  const WipeOnExit wipe_answer{*answer};
  return read_credentials(answer->c_str(), device_secret, product_id);
}

}  // namespace

}  // namespace fsulink::registration

extern "C" FSULINK_API int Request_mq_logininfo(const char* device_id, const char* server, int port,
                                                char* device_secret, char* product_id) {
  return fsulink::platform::guarded("Request_mq_logininfo", fsulink::registration::kNotRegistered,
                                    [&] {
                                      return fsulink::registration::register_device(
                                          device_id, server, port, device_secret, product_id);
                                    });
}
