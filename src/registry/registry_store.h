#pragma once
// The registry's records and the index beside them. The linked lists stay the one
// truth the host sees; the store mirrors them in position vectors (O(1) reads by
// index) and hash maps (O(1) lookups by ID), so an intake costs the same at 10 or
// 100,000 signals. Every member expects mutex() to be held by the caller.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fsulink.h"

namespace fsulink::registry {

// An ID as the registry keys it: cut to the width its field keeps.
std::string_view device_key(const char* dev_id);
std::string_view signal_key(const char* sig_id);

class RegistryStore {
 public:
  // The store publishes its list at *head (SU_ALL_Devlist for the plug-in's registry).
  explicit RegistryStore(DevListNode** head);
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  std::mutex& mutex() { return mutex_; }

  DevListNode* head() const;
  int depth() const { return depth_; }
  size_t device_positions() const { return devices_.size(); }

  DevListNode* find_device(std::string_view key) const;
  int device_index(std::string_view key) const;  // -1 when absent
  SignalListNode* find_signal(const DevListNode* dev, std::string_view key) const;
  DevListNode* device_at(long index) const;
  SignalListNode* signal_at(long dev_index, long sig_index) const;
  // The device whose signal list starts at sig, or null.
  const DevListNode* device_headed_by(const SignalListNode* sig) const;
  // The registered device whose signal list ends at sig, or null.
  DevListNode* device_ending_with(const SignalListNode* sig) const;
  DevListNode* tail_device() const;
  bool holds_device(const DevListNode* dev) const { return slot_of_.count(dev) != 0; }
  // Signals of the device at dev_index in list order; empty when out of range.
  const std::vector<SignalListNode*>& signals_of(long dev_index) const;

  // A filled device record from the intake, with its filled first signal or null:
  // indexed, then linked at the tail, and counted in depth(). When the signal cannot be
  // indexed the device is stored without signals.
  struct Added {
    bool device = false;
    bool signal = false;
  };
  Added add_device(DevListNode* dev, SignalListNode* first);
  // A filled signal record from the intake, linked at the tail of dev's list and
  // counted in dev's signal_count. false when it could not be indexed (nothing changed).
  bool add_signal(DevListNode* dev, SignalListNode* sig);

  // Records the host linked behind the store's tail itself (Devlist_add,
  // signallist_add): indexed in list order so that lookups find them as a walk would.
  void adopt_devices(DevListNode* first);
  void adopt_signals(DevListNode* dev, SignalListNode* first);

 private:
  struct DeviceSlot {
    DevListNode* node;
    std::vector<SignalListNode*> signals;
  };
  struct SignalKey {
    const DevListNode* dev;
    std::string_view id;
    bool operator==(const SignalKey& o) const { return dev == o.dev && id == o.id; }
  };
  struct SignalKeyHash {
    size_t operator()(const SignalKey& k) const {
      return std::hash<std::string_view>()(k.id) ^ (std::hash<const void*>()(k.dev) * 31);
    }
  };

  bool index_device(DevListNode* dev);
  bool index_signal(size_t slot, SignalListNode* sig);

  DevListNode** head_;
  int depth_ = 0;
  std::vector<DeviceSlot> devices_;
  std::unordered_map<std::string_view, size_t> device_by_id_;
  std::unordered_map<const DevListNode*, size_t> slot_of_;
  std::unordered_map<SignalKey, SignalListNode*, SignalKeyHash> signal_by_id_;
  std::unordered_map<const SignalListNode*, const DevListNode*> list_heads_;
  std::mutex mutex_;
};

// The plug-in's registry, published at SU_ALL_Devlist. Never destroyed.
RegistryStore& plugin_store();

}  // namespace fsulink::registry
