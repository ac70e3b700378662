// Feeds registration answers to the answer handling: collected segment by segment as
// the receive step does, the JSON body found after the header block, and the credential
// members copied into buffers of exactly the host's size. The same bytes also go in as a
// device ID, whose request body must stay one JSON object holding exactly that ID.
// Input: one byte choosing the cap, one byte choosing the segment length, the answer.
#include <json-c/json.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "network/http_answer.h"
#include "registration/credentials.h"
#include "registration/register_body.h"

namespace {

void require(bool ok) {
  if (!ok) __builtin_trap();
}

char fuzz_root[] = "/tmp/fsulink-fuzz-XXXXXX";

void remove_root() {
  std::error_code ec;
  std::filesystem::remove_all(fuzz_root, ec);
}

// The run log goes to a root of its own, removed when the run ends.
void set_up_once() {
  static bool done = false;
  if (done) return;
  done = true;
  const char* root = mkdtemp(fuzz_root);
  if (root == nullptr) abort();
  atexit(remove_root);
  mkdir((std::string(root) + "/tmp").c_str(), 0700);
  setenv("FSULINK_ROOT", root, 1);
}

// Segment by segment until the answer is whole or the input is used up, as the receive
// step reads.
std::string collect(std::string_view input, size_t cap, size_t segment) {
  fsulink::network::AnswerReader reader(cap);
  while (!input.empty() && !reader.whole()) {
    const size_t n = std::min({segment, input.size(), reader.room()});
    std::memcpy(reader.tail(), input.data(), n);
    reader.commit(n);
    input.remove_prefix(n);
  }
  require(reader.bytes().size() <= cap);
  return std::string(reader.bytes());
}

void check_credentials(const std::string& answer) {
  const fsulink::network::JsonBody body = fsulink::network::json_body(answer);
  if (body.missing != 0) {
    require(body.missing == 1 || body.missing == 2);
    return;
  }
  require(!body.text.empty() && body.text.front() == '{');
  require(answer.size() >= body.text.size() &&
          answer.compare(answer.size() - body.text.size(), std::string::npos, body.text) == 0);
  // Buffers of exactly the documented size, so a longer copy is caught.
  constexpr size_t kSize = fsulink::registration::kResultCapacity;
  std::unique_ptr<char[]> secret(new char[kSize]);
  std::unique_ptr<char[]> product(new char[kSize]);
  std::memcpy(secret.get(), "unset", 6);
  std::memcpy(product.get(), "unset", 6);
  const std::string text(body.text);
  const int result =
      fsulink::registration::read_credentials(text.c_str(), secret.get(), product.get());
  require(result == 0 || result == -1 || result == -2);
  require(std::memchr(secret.get(), '\0', kSize) != nullptr);
  require(std::memchr(product.get(), '\0', kSize) != nullptr);
}

void check_register_body(std::string_view id) {
  const std::optional<std::string> body = fsulink::registration::register_body(id);
  if (!body) return;
  require(body->size() < fsulink::registration::kBodyCapacity);
  json_tokener_error error = json_tokener_success;
  json_object* parsed = json_tokener_parse_verbose(body->c_str(), &error);
  require(error == json_tokener_success && json_object_object_length(parsed) == 1);
  json_object* member = nullptr;
  require(json_object_object_get_ex(parsed, "deviceId", &member));
  require(std::string_view(json_object_get_string(member),
                           static_cast<size_t>(json_object_get_string_len(member))) == id);
  json_object_put(parsed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  set_up_once();
  if (size < 2) return 0;
  const size_t cap = data[0] < 128 ? fsulink::network::kAnswerCap : 16 + data[0] * 8u;
  const size_t segment = 1 + data[1] % 64 * 23;
  const std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);
  check_credentials(collect(input, cap, segment));
  if (input.find('\0') == std::string_view::npos) check_register_body(input);
  return 0;
}
