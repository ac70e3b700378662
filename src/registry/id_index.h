#pragma once
// An open-addressing index from an ID text to a record. The lookup of a large registry
// touches the slot array once and the record once, where a node-based map chases
// several pointers through memory; the records themselves hold the keys. Records are
// never removed, so there are no tombstones.
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

namespace fsulink::registry {

// KeyOf: a callable giving the record's key, std::string_view(const T*).
template <typename T, typename KeyOf>
class IdIndex {
 public:
  T* find(std::string_view key) const {
    if (size_ == 0) return nullptr;
    const size_t h = hash(key);
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.record == nullptr) return nullptr;
      if (s.hash == h && KeyOf()(s.record) == key) return s.record;
    }
  }

  // Makes room for one more record; may throw, and then nothing has changed.
  // Afterwards insert() cannot fail.
  void reserve_one() {
    if ((size_ + 1) * 2 <= capacity()) return;
    const size_t grown = capacity() == 0 ? kInitialCapacity : capacity() * 2;
    std::unique_ptr<Slot[]> slots(new Slot[grown]());
    for (size_t i = 0; i < capacity(); ++i) {
      if (slots_[i].record != nullptr) place(slots.get(), grown - 1, slots_[i]);
    }
    slots_ = std::move(slots);
    mask_ = grown - 1;
  }

  // Adds the record under its key after reserve_one(); false when the key is already
  // present: the earlier record keeps it, as a walk from the head would find it first.
  bool insert(T* record) {
    const std::string_view key = KeyOf()(record);
    const size_t h = hash(key);
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.record == nullptr) {
        s = Slot{h, record};
        ++size_;
        return true;
      }
      if (s.hash == h && KeyOf()(s.record) == key) return false;
    }
  }

  size_t size() const { return size_; }

 private:
  struct Slot {
    size_t hash;
    T* record;
  };
  static constexpr size_t kInitialCapacity = 8;

  static size_t hash(std::string_view key) { return std::hash<std::string_view>()(key); }
  size_t capacity() const { return slots_ ? mask_ + 1 : 0; }

  static void place(Slot* slots, size_t mask, const Slot& s) {
    size_t i = s.hash & mask;
    // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDelete): slots has at least 8 entries
    while (slots[i].record != nullptr) i = (i + 1) & mask;
    slots[i] = s;
  }

  std::unique_ptr<Slot[]> slots_;
  size_t mask_ = 0;
  size_t size_ = 0;
};

}  // namespace fsulink::registry
