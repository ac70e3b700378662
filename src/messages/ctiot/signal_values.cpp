/*
 * Reads a signal's value by its type and renders it as text or as typed JSON. ValueTexts makes the
 * text; property_entry_locked puts it in a fresh object, while PropertyEntryText refills one
 * object and appends its serialised form. Text may point into the registry or a shared buffer, so
 * it is consumed before the next signal.
 */
#include "messages/ctiot/signal_values.h"

#include <new>

#include "messages/value_text.h"
#include "records/text_field.h"
#include "registry/registry.h"

namespace fsulink::messages::ctiot {

namespace {
constexpr char kId[] = "id";
constexpr char kValue[] = "value";
void set_text(json_object* s, std::string_view text) {
  // json-c reports a failed allocation by returning 0; throwing keeps a stale text from being
  // serialised.
  if (json_object_set_string_len(s, text.data(), static_cast<int>(text.size())) == 0) {
    throw std::bad_alloc();
  }
}

}  // namespace

ValueTexts::ValueTexts() : plain_(plain_decimal_texts()), buf_{} {}

std::string_view ValueTexts::text_locked(const SignalListNode& sig) {
  switch (sig.type) {
    case SIG_TYPE_INT:
      if (!plain_) return int_value_text(sig.value.iv);
      // int_text fills buf_ and its result serves as the view's length, so no terminator is
      // needed.
      return {buf_, int_text(sig.value.iv, buf_)};
    case SIG_TYPE_STRING:
      return registry::text_value_locked(&sig);
    default:
      if (!plain_) return float_value_text(sig.value.v);
      return {buf_, fixed_text(sig.value.v, 6, buf_)};
  }
}

std::string_view signal_id(const SignalListNode& sig) { return records::field_text(sig.sID); }

std::string_view device_id(const DevListNode& dev) { return records::field_text(dev.Devid); }

JsonPtr property_entry_locked(const SignalListNode& sig, ValueTexts& texts) {
  JsonPtr entry = json_new_object();
  json_add_new(entry.get(), kId, json_new_string(signal_id(sig)));
  json_add_new(entry.get(), kValue, json_new_string(texts.text_locked(sig)));
  return entry;
}

PropertyEntryText::PropertyEntryText() : entry_(json_new_object()) {
  JsonPtr id = json_new_string("");
  JsonPtr value = json_new_string("");
  // The raw pointers are taken before the moves below; entry_ then owns both strings, so id_ and
  // value_ live as long as it does and must not be released separately.
  id_ = id.get();
  value_ = value.get();
  json_add_new(entry_.get(), kId, std::move(id));
  json_add_new(entry_.get(), kValue, std::move(value));
}

void PropertyEntryText::append_locked(std::string& out, const SignalListNode& sig) {
  set_text(id_, signal_id(sig));
  set_text(value_, texts_.text_locked(sig));
  out += json_text(entry_.get());
}

JsonPtr typed_value_locked(const SignalListNode& sig) {
  switch (sig.type) {
    case SIG_TYPE_INT:
      return json_checked(json_object_new_int(sig.value.iv));
    case SIG_TYPE_STRING:
      return json_new_string(registry::text_value_locked(&sig));
    default:
      // Widening keeps the float's exact value: a stored 0.1f becomes about 0.10000000149, not
      // 0.1.
      return json_checked(json_object_new_double(static_cast<double>(sig.value.v)));
  }
}

int signal_count_locked(const DevListNode& dev) {
  return __atomic_load_n(&dev.signal_count, __ATOMIC_ACQUIRE);
}

}  // namespace fsulink::messages::ctiot
