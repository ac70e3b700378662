#pragma once
// The change marks an upload consumes for the signals its message reports (flag bits and
// the new marker), kept until the message is out. A message that the publish function
// refuses, or that could not be built, gives them back, so the next upload reports the
// same signals; a bit the intake set meanwhile stays set, since giving back only sets.
// Records are never freed, so the kept pointers stay valid.
#include <cstdint>
#include <vector>

#include "fsulink.h"

namespace fsulink::messages::ctiot {

class ReportedMarks {
 public:
  ReportedMarks() = default;
  ~ReportedMarks();  // gives back what was not settled as sent
  ReportedMarks(ReportedMarks&&) noexcept;
  ReportedMarks& operator=(ReportedMarks&&) = delete;
  ReportedMarks(const ReportedMarks&) = delete;
  ReportedMarks& operator=(const ReportedMarks&) = delete;

  // Clears bits and, with clear_marker, the new marker of sig, remembering which of them
  // it held. Expects the registry lock to be held.
  void consume_locked(SignalListNode* sig, uint32_t bits, bool clear_marker);
  // The publish result of the message: 0 keeps the marks consumed, anything else gives
  // them back at once. Takes the registry lock.
  void settle(int publish_result);

 private:
  struct Held {
    SignalListNode* sig;
    uint32_t bits;
    bool marker;
  };
  void give_back() noexcept;
  std::vector<Held> held_;
};

// The new marker, read and written under the registry lock (and atomically: a host may
// read the records without the lock).
bool new_marker_locked(const SignalListNode& sig);
void set_new_marker_locked(SignalListNode& sig, bool value);

}  // namespace fsulink::messages::ctiot
