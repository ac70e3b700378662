#include "records/link_options.h"

#include <mutex>

namespace fsulink::records {

namespace {

struct Stored {
  std::mutex mutex;
  LinkOptions options;
};

Stored& stored() {
  static auto* s = new Stored;
  return *s;
}

}  // namespace

LinkOptions link_options() {
  std::lock_guard<std::mutex> lock(stored().mutex);
  return stored().options;
}

void store_link_options(const LinkOptions& options) {
  std::lock_guard<std::mutex> lock(stored().mutex);
  stored().options = options;
}

}  // namespace fsulink::records
