#include "messages/upload/signal_pool.h"

#include <cstring>
#include <new>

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

void SignalObjectPool::keep(json_object* idlist) {
  const size_t n = json_object_array_length(idlist);
  for (size_t j = 0; j < n && size() < kMostKept; ++j) {
    json_object* obj = json_object_array_get_idx(idlist, j);
    if (!json_object_is_type(obj, json_type_object)) continue;
    // Only objects that take made: their keys are this file's own constants.
    Spare s{nullptr, nullptr, nullptr};
    int members = 0;
    bool ours = true;
    json_object_object_foreach(obj, key, member) {
      ++members;
      if (members == 1 && key == kId) {
        s.id = member;
      } else if (members == 2 && key == kValue) {
        s.value = member;
      } else {
        ours = false;
      }
    }
    if (!ours || s.id == nullptr) continue;
    if (!short_string(s.id) || (s.value != nullptr && !short_string(s.value))) continue;
    s.object = json_share(obj);
    (s.value != nullptr ? with_value_ : without_value_).push_back(std::move(s));
  }
}

}  // namespace fsulink::messages
