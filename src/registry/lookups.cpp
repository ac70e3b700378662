// The exported lookups. They answer from the index beside the lists, with the results
// a walk from the head would give, and hold the registry lock only while they look.
#include <cstddef>

#include "fsulink.h"
#include "platform/boundary.h"
#include "registry/registry_store.h"

using fsulink::platform::guarded;
using fsulink::registry::device_key;
using fsulink::registry::DeviceSlot;
using fsulink::registry::plugin_store;
using fsulink::registry::RegistryStore;
using fsulink::registry::signal_key;

namespace {

// DEV_ATTR is the attribute block as it lies inside DevListNode.
static_assert(offsetof(DevListNode, name) - offsetof(DevListNode, product) ==
              offsetof(DEV_ATTR, name));
// Read_DEV_Attr casts the address of product to DEV_ATTR, so a host reaches psw at this offset; a
// field moved in just one of the two structs stops the build here.
static_assert(offsetof(DevListNode, psw) - offsetof(DevListNode, product) ==
              offsetof(DEV_ATTR, psw));

// The ID is cut to 49 characters first, so a text of 60 finds the device whose stored ID equals
// its first 49.
DevListNode* device_by_id(const char* dev_id) {
  if (dev_id == nullptr) return nullptr;
  RegistryStore& store = plugin_store();
  std::lock_guard<std::mutex> lock(store.mutex());
  return store.find_device(device_key(dev_id));
}

DevListNode* device_by_index(int dev_index) {
  RegistryStore& store = plugin_store();
  std::lock_guard<std::mutex> lock(store.mutex());
  return store.device_at(dev_index);
}

// A walk from a record that heads no registered list (the host's own records, or a
// record in the middle of a list).
SignalListNode* walk_signals(SignalListNode* from, std::string_view key) {
  // Both sides are cut the same way, and the first match from the given record on wins. The caller
  // holds the registry lock for the whole walk.
  for (SignalListNode* sig = from; sig != nullptr; sig = sig->next) {
    if (signal_key(sig->sID) == key) return sig;
  }
  return nullptr;
}

}  // namespace

extern "C" {

FSULINK_API DevListNode* Search_Dev_list(const char* dev_id) {
  return guarded("Search_Dev_list", static_cast<DevListNode*>(nullptr),
                 [&] { return device_by_id(dev_id); });
}

// 0 is the position of the first device, so an absent or null ID is answered with -1. Any other
// result can be passed to Read_list_dev_string as its index.
FSULINK_API int Search_Dev_list_index(const char* dev_id) {
  return guarded("Search_Dev_list_index", -1, [&] {
    if (dev_id == nullptr) return -1;
    RegistryStore& store = plugin_store();
    std::lock_guard<std::mutex> lock(store.mutex());
    return store.device_index(device_key(dev_id));
  });
}

FSULINK_API DevListNode* Read_list_dev_string(int dev_index) {
  return guarded("Read_list_dev_string", static_cast<DevListNode*>(nullptr),
                 [&] { return device_by_index(dev_index); });
}

// Gives the same answer as Read_list_dev_string, kept equal by the shared helper.
FSULINK_API DevListNode* Search_Dev_list_For_index(int dev_index) {
  return guarded("Search_Dev_list_For_index", static_cast<DevListNode*>(nullptr),
                 [&] { return device_by_index(dev_index); });
}

FSULINK_API int Read_list_dev_Depth(void) {
  return guarded("Read_list_dev_Depth", 0, [&] {
    RegistryStore& store = plugin_store();
    std::lock_guard<std::mutex> lock(store.mutex());
    return store.depth();
  });
}

FSULINK_API int Read_list_dev_SignalDepth(int dev_index) {
  return guarded("Read_list_dev_SignalDepth", 0, [&] {
    // device_by_index has released the lock by now. The record itself stays, and the count is read
    // atomically to pair with the release store in add_signal.
    const DevListNode* dev = device_by_index(dev_index);
    return dev == nullptr ? 0 : __atomic_load_n(&dev->signal_count, __ATOMIC_ACQUIRE);
  });
}

// An unknown or null ID gives 0, the same as a device without signals.
FSULINK_API int Read_list_dev_SignalDepth_FromDev(const char* dev_id) {
  return guarded("Read_list_dev_SignalDepth_FromDev", 0, [&] {
    const DevListNode* dev = device_by_id(dev_id);
    return dev == nullptr ? 0 : __atomic_load_n(&dev->signal_count, __ATOMIC_ACQUIRE);
  });
}

FSULINK_API DEV_ATTR* Read_DEV_Attr(const char* dev_id) {
  return guarded("Read_DEV_Attr", static_cast<DEV_ATTR*>(nullptr), [&]() -> DEV_ATTR* {
    DevListNode* dev = device_by_id(dev_id);
    // Points into the record itself, not at a copy, so later attribute updates show through it.
    return dev == nullptr ? nullptr : reinterpret_cast<DEV_ATTR*>(dev->product);
  });
}

FSULINK_API char* Read_Dev_ProductInfo(const char* dev_id) {
  return guarded("Read_Dev_ProductInfo", static_cast<char*>(nullptr), [&]() -> char* {
    DevListNode* dev = device_by_id(dev_id);
    return dev == nullptr ? nullptr : dev->product;
  });
}

FSULINK_API SignalListNode* Search_Dev_Signal_list(SignalListNode* first, const char* sig_id) {
  return guarded("Search_Dev_Signal_list", static_cast<SignalListNode*>(nullptr), [&] {
    if (first == nullptr || sig_id == nullptr) return static_cast<SignalListNode*>(nullptr);
    RegistryStore& store = plugin_store();
    std::lock_guard<std::mutex> lock(store.mutex());
    const std::string_view key = signal_key(sig_id);
    // The index covers a whole list, so it may answer only when first is the head. Starting from
    // the third record, a match in the first two must not be found, and the walk keeps to that.
    if (const DeviceSlot* slot = store.device_headed_by(first)) return slot->signal_ids.find(key);
    return walk_signals(first, key);
  });
}

FSULINK_API SignalListNode* Search_Dev_Signal_Index_list(int dev_index, int sig_index) {
  return guarded("Search_Dev_Signal_Index_list", static_cast<SignalListNode*>(nullptr), [&] {
    RegistryStore& store = plugin_store();
    std::lock_guard<std::mutex> lock(store.mutex());
    // signal_at tests both positions, so a device or signal index out of range gives null.
    return store.signal_at(dev_index, sig_index);
  });
}

}  // extern "C"
