#pragma once
// The registry's internal interface for the plug-in's own modules. The exported C
// functions (fsulink.h) keep their documented behaviour; the modules below use this
// interface to walk the registry once under its lock (O(n) uploads) and to reach
// devices and signals through the hash index.
//
// One mutex guards the list links, the flag words and the text values. Records are
// never freed, so a pointer stays valid for the life of the library; a text value is
// valid only while the lock is held (copy it out, or build the JSON under the lock).
// Lock order: session mutex, then registry lock. Never call the host's callback, or
// anything that may call back into the intake, while holding it.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "fsulink.h"

namespace fsulink::registry {

inline constexpr size_t kDevIdMax = 49;  // characters kept of a device ID
inline constexpr size_t kSigIdMax = 14;  // characters kept of a signal ID

// Whether a record's ID field can hold the text whole. A text from the cloud that it
// cannot hold names no registered record: matching it cut would act on another ID than
// the one that was asked for, and report that one as done.
inline bool fits_device_id(std::string_view id) {
  return id.size() <= kDevIdMax && id.find('\0') == std::string_view::npos;
}
inline bool fits_signal_id(std::string_view id) {
  return id.size() <= kSigIdMax && id.find('\0') == std::string_view::npos;
}

// Holds the registry lock for its lifetime.
class Lock {
 public:
  Lock();
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  std::unique_lock<std::mutex> lock_;
};

// All of these expect a Lock to be held by the caller.
DevListNode* head_locked();
int device_count_locked();
// Whole IDs only: one that its field cannot hold (see fits_device_id) finds nothing.
DevListNode* find_device_locked(std::string_view dev_id);
SignalListNode* find_signal_locked(DevListNode* dev, std::string_view sig_id);
int device_index_locked(std::string_view dev_id);  // -1 when absent
DevListNode* device_at_locked(int index);          // null when out of range
// The signal at that position of that device's list; null when either is out of range.
SignalListNode* signal_at_locked(int dev_index, int sig_index);
// The stored text of a string signal; "" when it holds none.
const char* text_value_locked(const SignalListNode* sig);
uint32_t flags_locked(const SignalListNode* sig);
void set_flags_locked(SignalListNode* sig, uint32_t bits);
void clear_flags_locked(SignalListNode* sig, uint32_t bits);

// Copies taken under the lock, for use after it is released.
std::optional<std::string> product_of(std::string_view dev_id);

}  // namespace fsulink::registry
