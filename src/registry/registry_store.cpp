#include "registry/registry_store.h"

#include <cstring>

#include "registry/registry.h"

namespace fsulink::registry {

namespace {

// A host reading the list without the lock sees a record only once it is whole.
template <typename T>
void publish(T** link, T* record) {
  __atomic_store_n(link, record, __ATOMIC_RELEASE);
}

const std::vector<SignalListNode*>& no_signals() {
  static const auto* empty = new std::vector<SignalListNode*>;
  return *empty;
}

}  // namespace

std::string_view device_key(const char* dev_id) {
  return std::string_view(dev_id, strnlen(dev_id, kDevIdMax));
}

std::string_view signal_key(const char* sig_id) {
  return std::string_view(sig_id, strnlen(sig_id, kSigIdMax));
}

RegistryStore::RegistryStore(DevListNode** head) : head_(head) {}

DevListNode* RegistryStore::head() const { return __atomic_load_n(head_, __ATOMIC_ACQUIRE); }

DevListNode* RegistryStore::find_device(std::string_view key) const {
  auto it = device_by_id_.find(key);
  return it == device_by_id_.end() ? nullptr : devices_[it->second].node;
}

int RegistryStore::device_index(std::string_view key) const {
  auto it = device_by_id_.find(key);
  return it == device_by_id_.end() ? -1 : static_cast<int>(it->second);
}

SignalListNode* RegistryStore::find_signal(const DevListNode* dev, std::string_view key) const {
  if (dev == nullptr) return nullptr;
  auto it = signal_by_id_.find(SignalKey{dev, key});
  return it == signal_by_id_.end() ? nullptr : it->second;
}

DevListNode* RegistryStore::device_at(long index) const {
  if (index < 0 || static_cast<size_t>(index) >= devices_.size()) return nullptr;
  return devices_[static_cast<size_t>(index)].node;
}

SignalListNode* RegistryStore::signal_at(long dev_index, long sig_index) const {
  const auto& signals = signals_of(dev_index);
  if (sig_index < 0 || static_cast<size_t>(sig_index) >= signals.size()) return nullptr;
  return signals[static_cast<size_t>(sig_index)];
}

const std::vector<SignalListNode*>& RegistryStore::signals_of(long dev_index) const {
  if (dev_index < 0 || static_cast<size_t>(dev_index) >= devices_.size()) return no_signals();
  return devices_[static_cast<size_t>(dev_index)].signals;
}

const DevListNode* RegistryStore::device_headed_by(const SignalListNode* sig) const {
  auto it = list_heads_.find(sig);
  return it == list_heads_.end() ? nullptr : it->second;
}

DevListNode* RegistryStore::device_ending_with(const SignalListNode* sig) const {
  for (const DeviceSlot& slot : devices_) {
    if (!slot.signals.empty() && slot.signals.back() == sig) return slot.node;
  }
  return nullptr;
}

DevListNode* RegistryStore::tail_device() const {
  return devices_.empty() ? nullptr : devices_.back().node;
}

// Each step either succeeds or leaves its container as it was; a failure undoes the
// steps before it, so the index never names a record that is not in the list.
bool RegistryStore::index_device(DevListNode* dev) {
  const size_t slot = devices_.size();
  try {
    devices_.push_back(DeviceSlot{dev, {}});
  } catch (...) {
    return false;
  }
  try {
    slot_of_.emplace(dev, slot);
  } catch (...) {
    devices_.pop_back();
    return false;
  }
  try {
    // A later record with an ID already present stays behind the first one, as in a walk.
    device_by_id_.try_emplace(device_key(dev->Devid), slot);
  } catch (...) {
    slot_of_.erase(dev);
    devices_.pop_back();
    return false;
  }
  return true;
}

bool RegistryStore::index_signal(size_t slot, SignalListNode* sig) {
  DeviceSlot& d = devices_[slot];
  try {
    d.signals.push_back(sig);
  } catch (...) {
    return false;
  }
  bool keyed = false;
  try {
    keyed = signal_by_id_.try_emplace(SignalKey{d.node, signal_key(sig->sID)}, sig).second;
    if (d.signals.size() == 1) list_heads_.emplace(sig, d.node);
  } catch (...) {
    if (keyed) signal_by_id_.erase(SignalKey{d.node, signal_key(sig->sID)});
    d.signals.pop_back();
    return false;
  }
  return true;
}

RegistryStore::Added RegistryStore::add_device(DevListNode* dev, SignalListNode* first) {
  Added added;
  DevListNode* tail = tail_device();
  if (!index_device(dev)) return added;
  added.device = true;
  if (first != nullptr && index_signal(devices_.size() - 1, first)) {
    dev->signal_list = first;
    dev->signal_count = 1;
    added.signal = true;
  }
  if (tail == nullptr) {
    publish(head_, dev);
    depth_ = 1;
  } else {
    publish(&tail->next, dev);
    ++depth_;
  }
  return added;
}

bool RegistryStore::add_signal(DevListNode* dev, SignalListNode* sig) {
  auto it = slot_of_.find(dev);
  if (it == slot_of_.end()) return false;
  const std::vector<SignalListNode*>& signals = devices_[it->second].signals;
  SignalListNode* tail = signals.empty() ? nullptr : signals.back();
  if (!index_signal(it->second, sig)) return false;
  publish(tail == nullptr ? &dev->signal_list : &tail->next, sig);
  __atomic_store_n(&dev->signal_count, dev->signal_count + 1, __ATOMIC_RELEASE);
  return true;
}

void RegistryStore::adopt_devices(DevListNode* first) {
  for (DevListNode* dev = first; dev != nullptr; dev = dev->next) {
    if (!index_device(dev)) return;
    adopt_signals(dev, dev->signal_list);
  }
}

void RegistryStore::adopt_signals(DevListNode* dev, SignalListNode* first) {
  auto it = slot_of_.find(dev);
  if (it == slot_of_.end()) return;
  for (SignalListNode* sig = first; sig != nullptr; sig = sig->next) {
    if (!index_signal(it->second, sig)) return;
  }
}

RegistryStore& plugin_store() {
  static auto* store = new RegistryStore(&SU_ALL_Devlist);
  return *store;
}

// ---- the internal interface of registry.h, on the plug-in's registry ----

Lock::Lock() : lock_(plugin_store().mutex()) {}
Lock::~Lock() = default;

DevListNode* head_locked() { return plugin_store().head(); }
int device_count_locked() { return plugin_store().depth(); }

DevListNode* find_device_locked(std::string_view dev_id) {
  return plugin_store().find_device(dev_id.substr(0, kDevIdMax));
}

SignalListNode* find_signal_locked(DevListNode* dev, std::string_view sig_id) {
  return plugin_store().find_signal(dev, sig_id.substr(0, kSigIdMax));
}

int device_index_locked(std::string_view dev_id) {
  return plugin_store().device_index(dev_id.substr(0, kDevIdMax));
}

DevListNode* device_at_locked(int index) { return plugin_store().device_at(index); }

SignalListNode* signal_at_locked(int dev_index, int sig_index) {
  return plugin_store().signal_at(dev_index, sig_index);
}

const char* text_value_locked(const SignalListNode* sig) {
  if (sig == nullptr || sig->type != SIG_TYPE_STRING || sig->value.sv == nullptr) return "";
  return sig->value.sv;
}

std::optional<std::string> product_of(std::string_view dev_id) {
  Lock lock;
  const DevListNode* dev = find_device_locked(dev_id);
  if (dev == nullptr) return std::nullopt;
  return std::string(dev->product, strnlen(dev->product, sizeof dev->product));
}

}  // namespace fsulink::registry
