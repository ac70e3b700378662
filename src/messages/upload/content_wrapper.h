#pragma once
// The wrapper of the data-point upload, { "content": "<snapshot text>" }, written by hand
// straight into its frame with the bytes that json-c's default serialiser gives for an
// object with that one string member. This spares a second json-c pass over the whole
// snapshot, the wrapper's own tree and a copy of the text.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fsulink::messages {

// Appends text as the inside of a JSON string, escaped as json-c 0.16 escapes strings in
// its default text form: '"', '\\' and '/' after a backslash; \b \f \n \r \t; the other
// bytes below 0x20 as \u00xx in lower-case hex; every other byte, UTF-8 included, as is.
void append_json_string_body(std::string& out, std::string_view text);

// The serialised wrapper's length for a snapshot text.
size_t wrapper_length(std::string_view snapshot_text);

// The data-point frame of the wrapper around snapshot_text; nullopt when the wrapper is
// too long for the frame's length field. expected_length, the wrapper length the caller
// expects, sizes the frame's buffer once; a wrong one only costs a reallocation.
std::optional<std::string> frame_content(std::string_view snapshot_text,
                                         size_t expected_length = 0);

}  // namespace fsulink::messages
