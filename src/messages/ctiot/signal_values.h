#pragma once
// Signal values as the ctiot messages carry them. Each of these expects the registry
// lock to be held: a string signal's text is read in place.
#include <string>
#include <string_view>

#include "fsulink.h"
#include "messages/decimal_text.h"
#include "messages/json_ptr.h"

namespace fsulink::messages::ctiot {

// The value text by the signal's type: "%ld" for an integer, the stored text for a
// string, "%f" for every other type (all held as floats). One per call of a builder:
// it checks once whether the decimal texts may be made without printf.
class ValueTexts {
 public:
  ValueTexts();
  // Valid until the next call.
  std::string_view text_locked(const SignalListNode& sig);

 private:
  bool plain_;
  char buf_[kDecimalTextSize];
};

// The signal's ID within its field.
std::string_view signal_id(const SignalListNode& sig);
std::string_view device_id(const DevListNode& dev);

// A property entry { "id": ..., "value": "<value text>" }.
JsonPtr property_entry_locked(const SignalListNode& sig, ValueTexts& texts);

// The text of property entries, one after another: one json-c object, refilled for each
// signal and serialised by json-c, gives json-c's bytes without a tree per signal.
class PropertyEntryText {
 public:
  PropertyEntryText();
  // Appends { "id": ..., "value": "<value text>" } for sig.
  void append_locked(std::string& out, const SignalListNode& sig);

 private:
  ValueTexts texts_;
  JsonPtr entry_;
  json_object* id_;
  json_object* value_;
};

// The value as a typed JSON value: an integer, a string, or a number for the float types.
JsonPtr typed_value_locked(const SignalListNode& sig);

// Signal counts are read atomically: a host may read the records without the lock.
int signal_count_locked(const DevListNode& dev);

}  // namespace fsulink::messages::ctiot
