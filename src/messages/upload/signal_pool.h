#pragma once
// Signal objects for the upload's snapshot trees. json-c makes a signal object from
// four or five allocations (the object, its hash table and the table's slots, one per
// string) and frees them all again, which cost more than serialising them; the pool
// keeps the objects of a finished frame and the next frame only sets their strings.
//
// Between uploads the pool belongs to the caller that uploads periodically (the session
// thread), so two uploads never share an object and nothing global holds it. It keeps at
// most about one frame's signal objects (2048 of about 1 KB each, none with a long
// string), memory that the next upload needs again anyway.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "messages/json_ptr.h"

namespace fsulink::messages {

class SignalObjectPool {
 public:
  // A signal object { "id": id } or, with a value, { "id": id, "Value": *value }; the
  // caller owns the reference.
  JsonPtr take(std::string_view id, const std::string_view* value);
  // Keeps the signal objects of an "idlist" for later takes. Call just before the list
  // is released, when nothing else refers to its elements any more.
  void keep(json_object* idlist);
  size_t size() const { return with_value_.size() + without_value_.size(); }

 private:
  struct Spare {
    JsonPtr object;
    json_object* id;     // its "id" string
    json_object* value;  // its "Value" string, or null
  };
  static std::optional<Spare> spare_of(json_object* obj);

  std::vector<Spare> with_value_;
  std::vector<Spare> without_value_;
};

}  // namespace fsulink::messages
