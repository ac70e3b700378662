/*
 * Prints an upload that is JSON inside JSON inside frames. show_upload() cuts the payload into
 * frames, and for each one show_upload_frame() parses the body, takes its "content" string and
 * parses that again as the snapshot.
 */
#include "cloud_console/upload_decoding.h"

#include <string>

#include "cloud_console/console_output.h"
#include "cloud_console/frames.h"
#include "cloud_console/json.h"
#include "cloud_console/json_layout.h"

namespace cloud_console {

namespace {

// One frame of an upload: the snapshot its "content" carries, decoded.
void show_upload_frame(const Frame& f) {
  // A body that does not parse gives null, which member_text() accepts, so the message below
  // covers that case too. content points into wrapper, which must stay alive while it is used.
  Json wrapper = parse_json(f.body);
  const char* content = member_text(wrapper.get(), "content");
  if (content == nullptr) {
    // The body is a view without a terminating null, so its length is passed along.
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
  // The type is checked before the length is asked for, because json-c's array length is valid
  // only on an array.
  size_t n = json_object_object_get_ex(snapshot.get(), "devlist", &devices) &&
                     json_object_is_type(devices, json_type_array)
                 ? json_object_array_length(devices)
                 : 0;
  say("  snapshot of FSU %s at %s, %zu device(s), \"content\" decoded:",
      or_unknown(member_text(snapshot.get(), "fsuid")),
      or_unknown(member_text(snapshot.get(), "Time")), n);
  say_block(readable(snapshot.get()));
}

}  // namespace

bool show_upload(std::string_view payload) {
  std::string why;
  auto frames = split_frames(payload, why);
  if (!frames) {
    say("$dp message of %zu bytes is not a data-point frame: %s", payload.size(), why.c_str());
    return false;
  }
  for (size_t i = 0; i < frames->size(); ++i) {
    say_frame_header("$dp", (*frames)[i], i, frames->size());
    show_upload_frame((*frames)[i]);
  }
  // True speaks for the framing alone: a frame with unusable content is reported and the next one
  // is still shown.
  return true;
}

}  // namespace cloud_console
