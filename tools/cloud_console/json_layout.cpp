/*
 * Lays out JSON by recursion: a value that holds no object or array is printed by json-c on one
 * line, and one that does is opened up with an element per line. render() makes that choice and
 * hands the elements to render_elements() or render_members(), which call it back one level
 * deeper. All of them append to the same string.
 */
#include "cloud_console/json_layout.h"

#include "cloud_console/json.h"

namespace cloud_console {

namespace {

bool is_container(json_object* o) {
  return json_object_is_type(o, json_type_object) || json_object_is_type(o, json_type_array);
}

// Expects an array or an object, since the member loop below is valid only on an object; render()
// checks is_container() first.
bool holds_containers(json_object* o) {
  if (json_object_is_type(o, json_type_array)) {
    for (size_t i = 0; i < json_object_array_length(o); ++i) {
      if (is_container(json_object_array_get_idx(o, i))) return true;
    }
    return false;
  }
  json_object_object_foreach(o, key, value) {
    (void)key;
    if (is_container(value)) return true;
  }
  return false;
}

void render(json_object* o, int depth, std::string& out);

// The separator before an element: none before the first, a line break after the others.
void next_element(bool& first, const std::string& pad, std::string& out) {
  if (!first) out += ",\n";
  first = false;
  out += pad;
}

void render_elements(json_object* array, int depth, std::string& out) {
  // Two blanks per level: the elements of the outermost container (depth 0) get 2, those one level
  // down get 4.
  const std::string pad(static_cast<size_t>(depth + 1) * 2, ' ');
  bool first = true;
  for (size_t i = 0; i < json_object_array_length(array); ++i) {
    next_element(first, pad, out);
    render(json_object_array_get_idx(array, i), depth + 1, out);
  }
}

void render_members(json_object* object, int depth, std::string& out) {
  const std::string pad(static_cast<size_t>(depth + 1) * 2, ' ');
  bool first = true;
  json_object_object_foreach(object, key, value) {
    next_element(first, pad, out);
    // Passing the key through a JSON string adds the quotes and escapes it where needed.
    Json name(json_object_new_string(key));
    out += json_object_to_json_string_ext(name.get(), kFlat);
    out += ": ";
    render(value, depth + 1, out);
  }
}

void render(json_object* o, int depth, std::string& out) {
  // Empty containers land here as well, so they stay on one line.
  if (!is_container(o) || !holds_containers(o)) {
    out += json_object_to_json_string_ext(o, kFlat);
    return;
  }
  const bool array = json_object_is_type(o, json_type_array);
  out += array ? "[\n" : "{\n";
  if (array) {
    render_elements(o, depth, out);
  } else {
    render_members(o, depth, out);
  }
  // The closing bracket lines up with the line that opened the container, one level left of its
  // elements.
  out += "\n" + std::string(static_cast<size_t>(depth) * 2, ' ') + (array ? "]" : "}");
}

}  // namespace

std::string readable(json_object* o) {
  std::string out;
  render(o, 0, out);
  return out;
}

}  // namespace cloud_console
