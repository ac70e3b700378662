#include "registration/credentials.h"

#include <json-c/json.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

#include "fsulink.h"
#include "logging/log_escape.h"
#include "logging/secret_mask.h"
#include "messages/json_ptr.h"
#include "network/http_json_exchange.h"

namespace fsulink::registration {

namespace {

constexpr char kData[] = "data";
constexpr char kSecretKey[] = "deviceSecret";
constexpr char kProductKey[] = "productId";
constexpr char kSecretFound[] = "out_paswd=%s";
constexpr char kProductFound[] = "out_productId=%s";
constexpr char kRefused[] = "%s refused: %zu bytes, the result buffer holds %zu";
constexpr char kNotText[] = "%s refused: it holds a zero byte";

// A credential is a string, or a number taken as its decimal text. Any other value is
// no credential: an object's or an array's JSON text would else become the broker
// password.
bool holds_credential(json_object* member) {
  switch (json_object_get_type(member)) {
    case json_type_string:
    case json_type_int:
      return true;
    case json_type_double:
      return std::isfinite(json_object_get_double(member));
    default:
      return false;  // null, boolean, object, array
  }
}

// The member's text form as json-c gives it (a number as its decimal text); nullopt for
// a missing member or one that holds no credential.
std::optional<std::string_view> member_text(json_object* parent, const char* key) {
  json_object* member = nullptr;
  if (!json_object_object_get_ex(parent, key, &member) || member == nullptr) return std::nullopt;
  if (!holds_credential(member)) return std::nullopt;
  const char* text = json_object_get_string(member);
  if (text == nullptr) return std::nullopt;
  const size_t length = json_object_is_type(member, json_type_string)
                            ? static_cast<size_t>(json_object_get_string_len(member))
                            : std::strlen(text);
  return std::string_view(text, length);
}

// Copies a value that fits, terminated; refuses one that would be cut (a cut secret or
// product ID is a wrong credential) or that holds a zero byte.
bool copy_result(const char* key, std::string_view value, char* out) {
  if (value.find('\0') != std::string_view::npos) {
    SULOG_WRITE(network::kExchangeTag, __LINE__, kNotText, key);
    return false;
  }
  if (value.size() >= kResultCapacity) {
    SULOG_WRITE(network::kExchangeTag, __LINE__, kRefused, key, value.size(), kResultCapacity - 1);
    return false;
  }
  std::memcpy(out, value.data(), value.size());
  out[value.size()] = '\0';
  return true;
}

}  // namespace

int read_credentials(const char* answer, char* device_secret, char* product_id) {
  json_tokener_error error = json_tokener_success;
  const messages::JsonPtr root(json_tokener_parse_verbose(answer, &error));
  if (error != json_tokener_success) return kAnswerNotJson;
  json_object* data = nullptr;
  if (!json_object_is_type(root.get(), json_type_object) ||
      !json_object_object_get_ex(root.get(), kData, &data)) {
    return kNotRegistered;
  }
  int found = 0;
  if (const auto secret = member_text(data, kSecretKey)) {
    if (copy_result(kSecretKey, *secret, device_secret)) {
      ++found;
      SULOG_WRITE(network::kExchangeTag, __LINE__, kSecretFound, logging::kSecretMask);
    }
  }
  if (const auto product = member_text(data, kProductKey)) {
    if (copy_result(kProductKey, *product, product_id)) {
      ++found;
      // The server's text: escaped, so that it cannot begin a log line of its own.
      SULOG_WRITE(network::kExchangeTag, __LINE__, kProductFound,
                  logging::log_escaped(*product).c_str());
    }
  }
  return found == 2 ? kRegistered : kNotRegistered;
}

}  // namespace fsulink::registration
