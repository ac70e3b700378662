#include "messages/payload_parse.h"

#include <memory>

namespace fsulink::messages {

namespace {

struct TokenerFree {
  void operator()(json_tokener* t) const { json_tokener_free(t); }
};

}  // namespace

JsonPtr parse_payload(const char* payload, int length) {
  if (payload == nullptr || length < 0) return nullptr;
  std::unique_ptr<json_tokener, TokenerFree> tok(json_tokener_new_ex(kMaxPayloadDepth));
  if (!tok) return nullptr;
  JsonPtr value(json_tokener_parse_ex(tok.get(), payload, length));
  if (!value && json_tokener_get_error(tok.get()) == json_tokener_continue) {
    // The end of the payload ends the text: a bare number or literal is complete there.
    static const char kEnd[] = "";
    value.reset(json_tokener_parse_ex(tok.get(), kEnd, 1));
  }
  return value;
}

}  // namespace fsulink::messages
