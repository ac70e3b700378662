#pragma once
// The registry's records and the index beside them. The linked lists stay the one
// truth the host sees; the store mirrors them in position vectors (O(1) reads by
// index) and ID indexes (O(1) lookups), so an intake costs the same at 10 or 100,000
// signals. Every member expects mutex() to be held by the caller.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fsulink.h"
#include "platform/clock.h"
#include "registry/id_index.h"
#include "registry/retired_texts.h"

namespace fsulink::registry {

// An ID as the registry keys it: cut to the width its field keeps.
std::string_view device_key(const char* dev_id);
std::string_view signal_key(const char* sig_id);

struct SignalIdOf {
  std::string_view operator()(const SignalListNode* sig) const { return signal_key(sig->sID); }
};

// One device with its signals in list order and their index.
struct DeviceSlot {
  DevListNode* node;
  size_t position;
  std::vector<SignalListNode*> signals;
  IdIndex<SignalListNode, SignalIdOf> signal_ids;
};

struct DeviceIdOf {
  std::string_view operator()(const DeviceSlot* slot) const {
    return device_key(slot->node->Devid);
  }
};

class RegistryStore {
 public:
  // The store publishes its list at *head (SU_ALL_Devlist for the plug-in's registry);
  // the clock times the grace of replaced texts.
  explicit RegistryStore(DevListNode** head, platform::Clock& clock = platform::system_clock());
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  std::mutex& mutex() { return mutex_; }
  // Where replaced text values wait until no walk of the list can still be reading them.
  RetiredTexts& retired_texts() { return retired_; }

  DevListNode* head() const;
  int depth() const { return depth_; }

  DeviceSlot* find_slot(std::string_view key) const { return device_ids_.find(key); }
  DeviceSlot* slot_of(const DevListNode* dev) const;
  DevListNode* find_device(std::string_view key) const;
  int device_index(std::string_view key) const;  // -1 when absent
  SignalListNode* find_signal(const DevListNode* dev, std::string_view key) const;
  DevListNode* device_at(long index) const;
  SignalListNode* signal_at(long dev_index, long sig_index) const;
  // Signals of the device at dev_index in list order; empty when out of range.
  const std::vector<SignalListNode*>& signals_of(long dev_index) const;
  // The device whose signal list starts at sig, or null.
  DeviceSlot* device_headed_by(const SignalListNode* sig) const;
  // The registered device whose signal list ends at sig, or null.
  DeviceSlot* device_ending_with(const SignalListNode* sig) const;
  DevListNode* tail_device() const;
  bool holds_device(const DevListNode* dev) const { return slot_of(dev) != nullptr; }

  // A filled device record from the intake, with its filled first signal or null:
  // indexed, then linked at the tail, and counted in depth(). When the signal cannot be
  // indexed the device is stored without signals.
  struct Added {
    bool device = false;
    bool signal = false;
  };
  Added add_device(DevListNode* dev, SignalListNode* first);
  // A filled signal record from the intake, linked at the tail of the slot's list and
  // counted in its signal_count. false when it could not be indexed (nothing changed).
  bool add_signal(DeviceSlot& slot, SignalListNode* sig);

  // Records the host linked behind the store's tail itself (Devlist_add,
  // signallist_add): indexed in list order so that lookups find them as a walk would.
  void adopt_devices(DevListNode* first);
  void adopt_signals(DeviceSlot& slot, SignalListNode* first);

  // Empties the list and its index. A host process never does this (records are never
  // freed while a thread may hold them); a test binary starts each case on an empty
  // registry. The forgotten records stay reachable, never freed.
  void forget_all();

 private:
  DeviceSlot* index_device(DevListNode* dev);
  bool index_signal(DeviceSlot& slot, SignalListNode* sig);

  DevListNode** head_;
  int depth_ = 0;
  std::vector<std::unique_ptr<DeviceSlot>> devices_;
  IdIndex<DeviceSlot, DeviceIdOf> device_ids_;
  std::unordered_map<const DevListNode*, DeviceSlot*> slot_of_;
  std::unordered_map<const SignalListNode*, DeviceSlot*> list_heads_;
  RetiredTexts retired_;
  std::vector<std::unique_ptr<DeviceSlot>> forgotten_;
  std::mutex mutex_;
};

// The plug-in's registry, published at SU_ALL_Devlist. Never destroyed.
RegistryStore& plugin_store();

}  // namespace fsulink::registry
