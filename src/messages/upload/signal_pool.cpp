#include "messages/upload/signal_pool.h"

#include <cstring>
#include <new>
#include <optional>

#include "messages/upload/upload_keys.h"

namespace fsulink::messages {

namespace {

using upload_keys::kId;
using upload_keys::kValue;
// Strings longer than any ID or number text (a long string value) are not kept, so the
// kept objects never hold large buffers.
constexpr int kLongestKeptString = 64;
// About one full frame of signals with short IDs and values (a kept object takes about
// 1 KB): what the pool holds between uploads stays near 2 MB whatever the registry.
constexpr size_t kMostKept = 2048;

bool short_string(json_object* s) { return json_object_get_string_len(s) <= kLongestKeptString; }

void set_string(json_object* s, std::string_view text) {
  if (json_object_set_string_len(s, text.data(), static_cast<int>(text.size())) == 0) {
    throw std::bad_alloc();
  }
}

// The "id" and "Value" members when they are the object's only members, in that order
// (keys compared by address: take's objects use this file's constants).
bool own_members(json_object* obj, json_object** id, json_object** value) {
  int members = 0;
  bool ours = true;
  json_object_object_foreach(obj, key, member) {
    ++members;
    if (members == 1 && key == kId) {
      *id = member;
    } else if (members == 2 && key == kValue) {
      *value = member;
    } else {
      ours = false;
    }
  }
  return ours && *id != nullptr;
}

}  // namespace

JsonPtr SignalObjectPool::take(std::string_view id, const std::string_view* value) {
  std::vector<Spare>& spares = value != nullptr ? with_value_ : without_value_;
  if (spares.empty()) {
    JsonPtr obj = json_new_object();
    json_add_new(obj.get(), kId, json_new_string(id));
    if (value != nullptr) json_add_new(obj.get(), kValue, json_new_string(*value));
    return obj;
  }
  Spare& s = spares.back();
  set_string(s.id, id);
  if (value != nullptr) set_string(s.value, *value);
  JsonPtr obj = std::move(s.object);
  spares.pop_back();
  return obj;
}

// The object as a spare when take made it: { "id" } or { "id", "Value" } with this file's
// own keys, in that order, and strings short enough to keep.
std::optional<SignalObjectPool::Spare> SignalObjectPool::spare_of(json_object* obj) {
  if (!json_object_is_type(obj, json_type_object)) return std::nullopt;
  Spare s{nullptr, nullptr, nullptr};
  if (!own_members(obj, &s.id, &s.value)) return std::nullopt;
  if (!short_string(s.id) || (s.value != nullptr && !short_string(s.value))) return std::nullopt;
  s.object = json_share(obj);
  return s;
}

void SignalObjectPool::keep(json_object* idlist) {
  const size_t n = json_object_array_length(idlist);
  for (size_t j = 0; j < n && size() < kMostKept; ++j) {
    std::optional<Spare> s = spare_of(json_object_array_get_idx(idlist, j));
    if (!s) continue;
    (s->value != nullptr ? with_value_ : without_value_).push_back(std::move(*s));
  }
}

}  // namespace fsulink::messages
