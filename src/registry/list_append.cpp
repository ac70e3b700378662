// The exported appends. The intake links its own records; these serve a host that
// builds records itself. A record appended to the registry's lists is indexed as well,
// so that every lookup still answers as a walk over the lists would.
#include "fsulink.h"
#include "platform/boundary.h"
#include "registry/registry_store.h"

using fsulink::platform::guarded_void;
using fsulink::registry::DeviceSlot;
using fsulink::registry::plugin_store;
using fsulink::registry::RegistryStore;

namespace {

// The last record from first on; null when node is met on the way, since linking a
// record that is already in the list would close it into a ring that no walk leaves.
template <typename T>
T* tail_before(T* first, const T* node) {
  T* last = first;
  for (T* it = first; it != nullptr; it = it->next) {
    if (it == node) return nullptr;
    last = it;
  }
  return last;
}

template <typename T>
void link(T* tail, T* node) {
  __atomic_store_n(&tail->next, node, __ATOMIC_RELEASE);
}

}  // namespace

extern "C" {

FSULINK_API void Devlist_add(DevListNode* first, DevListNode* node) {
  guarded_void("Devlist_add", [&] {
    if (first == nullptr || node == nullptr) return;
    RegistryStore& store = plugin_store();
    std::lock_guard<std::mutex> lock(store.mutex());
    if (store.holds_device(node)) return;
    DevListNode* tail = tail_before(first, node);
    if (tail == nullptr) return;
    if (tail == store.tail_device()) store.adopt_devices(node);
    link(tail, node);
  });
}

FSULINK_API void signallist_add(SignalListNode* first, SignalListNode* node) {
  guarded_void("signallist_add", [&] {
    if (first == nullptr || node == nullptr) return;
    RegistryStore& store = plugin_store();
    std::lock_guard<std::mutex> lock(store.mutex());
    SignalListNode* tail = tail_before(first, node);
    if (tail == nullptr) return;
    if (DeviceSlot* slot = store.device_ending_with(tail)) store.adopt_signals(*slot, node);
    link(tail, node);
  });
}

}  // extern "C"
