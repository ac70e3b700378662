/*
 * Decodes one command acknowledgment: the payload is split into frames, exactly one is accepted,
 * and its body is parsed as JSON and printed. Each failure is said and gives null.
 */
#include "cloud_console/ack_decoding.h"

#include "cloud_console/console_output.h"
#include "cloud_console/frames.h"
#include "cloud_console/json_layout.h"

namespace cloud_console {

Json show_ack(const std::string& uuid, std::string_view payload) {
  std::string why;
  auto frames = split_frames(payload, why);
  if (!frames || frames->size() != 1) {
    say("$crsp/%s message of %zu bytes is not one frame: %s", uuid.c_str(), payload.size(),
        why.empty() ? "several frames" : why.c_str());
    return nullptr;
  }
  // f refers into frames, which must therefore outlive each use of the body below.
  const Frame& f = frames->front();
  say_frame_header(("$crsp/" + uuid).c_str(), f, 0, 1);
  Json ack = parse_json(f.body);
  if (!ack) {
    say("  not JSON: %.*s", static_cast<int>(f.body.size()), f.body.data());
    return nullptr;
  }
  const char* msgid = member_text(ack.get(), "msgid");
  say("  %s decoded:", msgid ? msgid : "(no msgid)");
  say_block(readable(ack.get()));
  return ack;
}

}  // namespace cloud_console
