// Flag words are read-modify-written with atomic operations under the registry lock,
// so a bit that one thread sets is never lost to another thread's update, and a host
// that reads a flag word without the lock still sees a whole value.
#include <mutex>

#include "fsulink.h"
#include "platform/boundary.h"
#include "registry/registry.h"
#include "registry/registry_store.h"

namespace fsulink::registry {

uint32_t flags_locked(const SignalListNode* sig) {
  return __atomic_load_n(&sig->BITFG, __ATOMIC_ACQUIRE);
}

void set_flags_locked(SignalListNode* sig, uint32_t bits) {
  __atomic_fetch_or(&sig->BITFG, bits, __ATOMIC_ACQ_REL);
}

void clear_flags_locked(SignalListNode* sig, uint32_t bits) {
  __atomic_fetch_and(&sig->BITFG, ~bits, __ATOMIC_ACQ_REL);
}

namespace {

// Sets bits on the signal when device and signal are known; false otherwise.
bool mark(const char* dev_id, const char* sig_id, uint32_t bits) {
  if (dev_id == nullptr || sig_id == nullptr) return false;
  RegistryStore& store = plugin_store();
  std::lock_guard<std::mutex> lock(store.mutex());
  SignalListNode* sig =
      store.find_signal(store.find_device(device_key(dev_id)), signal_key(sig_id));
  if (sig == nullptr) return false;
  set_flags_locked(sig, bits);
  return true;
}

}  // namespace

}  // namespace fsulink::registry

using fsulink::platform::guarded;
using fsulink::platform::guarded_void;
using fsulink::registry::mark;

extern "C" {

FSULINK_API int GET_property_flag_to_dev_list(int request_type, const char* dev_id,
                                              const char* sig_id) {
  return guarded("GET_property_flag_to_dev_list", -1, [&] {
    return mark(dev_id, sig_id, request_type == 0 ? FG_READ_ASYNC : FG_READ_SYNC) ? 0 : -1;
  });
}

FSULINK_API void SET_param_flag_to_dev_list_AODO(int selector, const char* dev_id,
                                                 const char* sig_id) {
  guarded_void("SET_param_flag_to_dev_list_AODO",
               [&] { mark(dev_id, sig_id, selector == 1 ? FG_WRITE_SYNC : FG_WRITE_ASYNC); });
}

FSULINK_API void SET_param_flag_to_dev_list_AO(const char* dev_id, const char* sig_id) {
  guarded_void("SET_param_flag_to_dev_list_AO", [&] { mark(dev_id, sig_id, FG_SET); });
}

FSULINK_API int Search_Have_FG_ID(int dev_index, int mask) {
  return guarded("Search_Have_FG_ID", 0, [&] {
    using namespace fsulink::registry;
    RegistryStore& store = plugin_store();
    std::lock_guard<std::mutex> lock(store.mutex());
    const auto bits = static_cast<uint32_t>(mask);
    for (const SignalListNode* sig : store.signals_of(dev_index)) {
      if ((flags_locked(sig) & bits) != 0) return 1;
    }
    return 0;
  });
}

}  // extern "C"
