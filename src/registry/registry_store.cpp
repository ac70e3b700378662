/*
 * Keeps the linked lists and the index beside them in step. The intake's records are added in a
 * fixed order: index_device or index_signal makes room and enters the record, then a release store
 * links it at the tail, where a reader without the lock can meet it. Lookups by ID go through the
 * hash indexes, those by position through vectors in list order. The functions ending in _locked
 * pass on to the one store that plugin_store returns.
 */
#include "registry/registry_store.h"

#include <cstring>
#include <new>

#include "registry/registry.h"

namespace fsulink::registry {

namespace {

// A host reading the list without the lock sees a record only once it is whole.
template <typename T>
void publish(T** link, T* record) {
  __atomic_store_n(link, record, __ATOMIC_RELEASE);
}

// Grows geometrically, so that push_back after it cannot fail.
template <typename V>
void reserve_one(V& v) {
  // An empty vector gets room for 4, then 8, 16 and so on; reserving just one more each time would
  // move the whole vector at every record.
  if (v.size() == v.capacity()) v.reserve(v.empty() ? 4 : v.capacity() * 2);
}

const std::vector<SignalListNode*>& no_signals() {
  static const auto* empty = new std::vector<SignalListNode*>;
  return *empty;
}

}  // namespace

// Looks at no more than kDevIdMax bytes, so the text needs no terminator within them; dev_id must
// not be null. The view points into the given text and is good only as long as that is.
std::string_view device_key(const char* dev_id) {
  return std::string_view(dev_id, strnlen(dev_id, kDevIdMax));
}

std::string_view signal_key(const char* sig_id) {
  return std::string_view(sig_id, strnlen(sig_id, kSigIdMax));
}

RegistryStore::RegistryStore(DevListNode** head, platform::Clock& clock)
    : head_(head), retired_(clock) {}

DevListNode* RegistryStore::head() const { return __atomic_load_n(head_, __ATOMIC_ACQUIRE); }

// Finds by the record's address, not its ID, so a host's own record with a registered ID is not
// taken for the registered one.
DeviceSlot* RegistryStore::slot_of(const DevListNode* dev) const {
  auto it = slot_of_.find(dev);
  return it == slot_of_.end() ? nullptr : it->second;
}

DevListNode* RegistryStore::find_device(std::string_view key) const {
  const DeviceSlot* slot = find_slot(key);
  return slot == nullptr ? nullptr : slot->node;
}

int RegistryStore::device_index(std::string_view key) const {
  const DeviceSlot* slot = find_slot(key);
  return slot == nullptr ? -1 : static_cast<int>(slot->position);
}

SignalListNode* RegistryStore::find_signal(const DevListNode* dev, std::string_view key) const {
  if (dev == nullptr) return nullptr;
  const DeviceSlot* slot = slot_of(dev);
  return slot == nullptr ? nullptr : slot->signal_ids.find(key);
}

DevListNode* RegistryStore::device_at(long index) const {
  if (index < 0 || static_cast<size_t>(index) >= devices_.size()) return nullptr;
  return devices_[static_cast<size_t>(index)]->node;
}

SignalListNode* RegistryStore::signal_at(long dev_index, long sig_index) const {
  // A dev_index out of range yields the empty vector, so the size test below refuses it too.
  const auto& signals = signals_of(dev_index);
  if (sig_index < 0 || static_cast<size_t>(sig_index) >= signals.size()) return nullptr;
  return signals[static_cast<size_t>(sig_index)];
}

const std::vector<SignalListNode*>& RegistryStore::signals_of(long dev_index) const {
  if (dev_index < 0 || static_cast<size_t>(dev_index) >= devices_.size()) return no_signals();
  return devices_[static_cast<size_t>(dev_index)]->signals;
}

DeviceSlot* RegistryStore::device_headed_by(const SignalListNode* sig) const {
  auto it = list_heads_.find(sig);
  return it == list_heads_.end() ? nullptr : it->second;
}

DeviceSlot* RegistryStore::device_ending_with(const SignalListNode* sig) const {
  for (const auto& slot : devices_) {
    if (!slot->signals.empty() && slot->signals.back() == sig) return slot.get();
  }
  return nullptr;
}

DevListNode* RegistryStore::tail_device() const {
  return devices_.empty() ? nullptr : devices_.back()->node;
}

// Everything that may fail (allocation) comes first; the steps that change the index
// come after and cannot fail, so the index never names a record that is not in the
// list, and a failure leaves the store as it was.
DeviceSlot* RegistryStore::index_device(DevListNode* dev) {
  try {
    // The position is taken before the push, so the first device gets 0. The slot lives on the
    // heap because the maps keep its address, which must stay good when devices_ grows.
    auto slot = std::make_unique<DeviceSlot>(DeviceSlot{dev, devices_.size(), {}, {}});
    reserve_one(devices_);
    device_ids_.reserve_one();
    slot_of_.emplace(dev, slot.get());
    device_ids_.insert(slot.get());
    devices_.push_back(std::move(slot));
    return devices_.back().get();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool RegistryStore::index_signal(DeviceSlot& slot, SignalListNode* sig) {
  try {
    reserve_one(slot.signals);
    slot.signal_ids.reserve_one();
    // Only the first record of a list is entered as its head. This can still throw, so it comes
    // before the ID is inserted.
    if (slot.signals.empty()) list_heads_.emplace(sig, &slot);
    slot.signal_ids.insert(sig);
    slot.signals.push_back(sig);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

RegistryStore::Added RegistryStore::add_device(DevListNode* dev, SignalListNode* first) {
  Added added;
  // Read before index_device, after which the tail would be dev itself. With A and B stored, C
  // gets position 2 and is linked behind B.
  DevListNode* tail = tail_device();
  DeviceSlot* slot = index_device(dev);
  if (slot == nullptr) return added;
  added.device = true;
  if (first != nullptr && index_signal(*slot, first)) {
    // Plain writes are enough here: no reader can reach dev through the list until it is published
    // below.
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

bool RegistryStore::add_signal(DeviceSlot& slot, SignalListNode* sig) {
  SignalListNode* tail = slot.signals.empty() ? nullptr : slot.signals.back();
  if (!index_signal(slot, sig)) return false;
  DevListNode* dev = slot.node;
  publish(tail == nullptr ? &dev->signal_list : &tail->next, sig);
  // Counted after linking, so a reader that sees the new count can already reach the new record.
  // The plain read is enough since the caller holds the mutex.
  __atomic_store_n(&dev->signal_count, dev->signal_count + 1, __ATOMIC_RELEASE);
  return true;
}

// Devlist_add calls this before it links the chain. It follows next, so a host may append several
// records, with their signals, in one call.
void RegistryStore::adopt_devices(DevListNode* first) {
  for (DevListNode* dev = first; dev != nullptr; dev = dev->next) {
    DeviceSlot* slot = index_device(dev);
    if (slot == nullptr) return;
    adopt_signals(*slot, dev->signal_list);
  }
}

void RegistryStore::adopt_signals(DeviceSlot& slot, SignalListNode* first) {
  for (SignalListNode* sig = first; sig != nullptr; sig = sig->next) {
    if (!index_signal(slot, sig)) return;
  }
}

void RegistryStore::forget_all() {
  // Takes the mutex itself, so the caller must not hold it; std::mutex cannot be locked twice by
  // one thread.
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& slot : devices_) forgotten_.push_back(std::move(slot));
  devices_.clear();
  device_ids_ = {};
  slot_of_.clear();
  list_heads_.clear();
  depth_ = 0;
  publish(head_, static_cast<DevListNode*>(nullptr));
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

// The ID is not cut: one of 50 characters finds nothing, whereas Search_Dev_list would match on
// its first 49.
DevListNode* find_device_locked(std::string_view dev_id) {
  return fits_device_id(dev_id) ? plugin_store().find_device(dev_id) : nullptr;
}

SignalListNode* find_signal_locked(DevListNode* dev, std::string_view sig_id) {
  return fits_signal_id(sig_id) ? plugin_store().find_signal(dev, sig_id) : nullptr;
}

int device_index_locked(std::string_view dev_id) {
  return fits_device_id(dev_id) ? plugin_store().device_index(dev_id) : -1;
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
  // Takes the lock itself, so the caller must not hold one. An unknown device gives nullopt, a
  // device with an empty product an empty string.
  Lock lock;
  const DevListNode* dev = find_device_locked(dev_id);
  if (dev == nullptr) return std::nullopt;
  return std::string(dev->product, strnlen(dev->product, sizeof dev->product));
}

}  // namespace fsulink::registry
