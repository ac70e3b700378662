/*
 * Takes change marks off signals and remembers them until the fate of the message is known.
 * consume_locked works under the caller's lock and records what was really set; settle then drops
 * the records or hands them to give_back, which takes the lock itself. An object destroyed
 * unsettled takes the same path as a refused message.
 */
#include "messages/ctiot/reported_marks.h"

#include <cstdio>
#include <exception>

#include "registry/registry.h"

namespace fsulink::messages::ctiot {

bool new_marker_locked(const SignalListNode& sig) {
  return __atomic_load_n(&sig.new_marker, __ATOMIC_ACQUIRE) != 0;
}

void set_new_marker_locked(SignalListNode& sig, bool value) {
  __atomic_store_n(&sig.new_marker, static_cast<uint8_t>(value ? 1 : 0), __ATOMIC_RELEASE);
}

ReportedMarks::~ReportedMarks() { give_back(); }

ReportedMarks::ReportedMarks(ReportedMarks&& other) noexcept : held_(std::move(other.held_)) {
  // Without an empty source, both destructors could give the same marks back.
  other.held_.clear();
}

void ReportedMarks::consume_locked(SignalListNode* sig, uint32_t bits, bool clear_marker) {
  const uint32_t had = registry::flags_locked(sig) & bits;
  const bool marker = clear_marker && new_marker_locked(*sig);
  // Room is made before anything is cleared: a failed allocation then loses nothing.
  if ((had != 0 || marker) && held_.size() == held_.capacity()) {
    // Capacity grows 64, 128, 256, so the push_back below never has to allocate.
    held_.reserve(held_.empty() ? 64 : 2 * held_.capacity());
  }
  registry::clear_flags_locked(sig, bits);
  if (clear_marker) set_new_marker_locked(*sig, false);
  if (had != 0 || marker) held_.push_back({sig, had, marker});
}

void ReportedMarks::settle(int publish_result) {
  // Emptying the list first turns the give_back below into a no-op.
  if (publish_result == 0) held_.clear();
  give_back();
}

void ReportedMarks::give_back() noexcept {
  if (held_.empty()) return;
  try {
    registry::Lock lock;
    for (const Held& h : held_) {
      if (h.bits != 0) registry::set_flags_locked(h.sig, h.bits);
      if (h.marker) set_new_marker_locked(*h.sig, true);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "change marks not given back: %s\n", e.what());
  }
  held_.clear();
}

}  // namespace fsulink::messages::ctiot
