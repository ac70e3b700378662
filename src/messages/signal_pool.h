#pragma once
// Signal objects for the frames of one upload. json-c makes a signal object from four
// or five allocations (the object, its hash table and the table's slots, one per
// string) and frees them all again; each frame of an upload reuses the objects of the
// frame before and only sets their strings, so a large registry pays json-c's
// allocations once for a frame's worth of signals instead of once per signal. The pool
// holds at most the objects of one frame and lives as long as the upload.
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

 private:
  struct Spare {
    JsonPtr object;
    json_object* id;     // its "id" string
    json_object* value;  // its "Value" string, or null
  };
  std::vector<Spare> with_value_;
  std::vector<Spare> without_value_;
};

}  // namespace fsulink::messages
