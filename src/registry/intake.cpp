/*
 * Turns value and attribute calls into changes of the registry. take_value looks up the device and
 * then the signal by their cut IDs, and under the store's lock takes one of three paths: update
 * the record, add a signal to a known device, or add a device with its first signal. Values pass
 * through store_value, which follows the record's type and raises flag bits. What is to be logged
 * travels in an IntakeReport until the lock is released. take_attributes changes known devices and
 * creates none.
 */
#include "registry/intake.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "fsulink.h"
#include "platform/boundary.h"
#include "platform/clock.h"
#include "registry/registry.h"
#include "registry/value_parse.h"

namespace fsulink::registry {

namespace {

constexpr const char kValueTag[] = "SU_SIGNAL_VALUE_SET";
constexpr const char kAttributeTag[] = "SU_UPDATE_Dev_Attribute";
constexpr const char kNullText[] = "ignored: null %s";
constexpr const char kNotFinite[] =
    "ignored: value not a finite decimal number,Devid=%s,sID=%s,value=%.40s";
constexpr const char kFlagEntry[] = "LIST BITFG=%08x,sID=%s";
constexpr const char kTagUpdate[] = "UPDATE signal list";
constexpr const char kTagAddSignal[] = "add signal list";
constexpr const char kTagNewDeviceEvent[] = "LIST FG CHANGE";
constexpr const char kTagAddDevice[] = "add dev list";

// Where the record stands; the tags of the flag entries depend on it.
enum class Place { kExistingSignal, kNewSignal, kNewDevice };

struct FlagEntry {
  const char* tag;
  int line;
  uint32_t flags;
};

// What the intake writes to the run log once the lock is released.
struct IntakeReport {
  // Two entries are enough for one call: store_int adds at most one, and new_signal at most one
  // more.
  FlagEntry entries[2];
  int count = 0;
  bool not_finite = false;

  void add(const char* tag, int line, uint32_t flags) {
    if (count < 2) entries[count++] = FlagEntry{tag, line, flags};
  }
};

bool is_event_kind(int kind) { return kind == SIG_KIND_EVENT || kind == SIG_KIND_CHANGE; }

// Leaves the other bits alone and returns the whole flag word as it stands afterwards, which is
// what the log entry shows.
uint32_t raise(SignalListNode* sig, uint32_t bits) {
  return __atomic_or_fetch(&sig->BITFG, bits, __ATOMIC_ACQ_REL);
}

// The time goes in before the bit: the release in raise lets a reader that sees the bit through an
// acquiring load see the time as well.
uint32_t raise_event(SignalListNode* sig, int32_t now) {
  sig->fg_time = now;
  return raise(sig, FG_EVENT);
}

// The old text goes even when no copy can be made: readers take a missing text as
// empty, and the changed bit makes the next upload carry it. It is retired, not freed:
// a host walking the list may be reading it right now.
void store_text(RetiredTexts& retired, SignalListNode* sig, const char* text) {
  char* old = sig->value.sv;
  if (old != nullptr && std::strcmp(old, text) == 0) return;
  char* copy = strdup(text);
  __atomic_store_n(&sig->value.sv, copy, __ATOMIC_RELEASE);
  retired.retire(old);
  raise(sig, FG_CHANGED);
}

void store_int(SignalListNode* sig, int kind, const char* text, int32_t now, Place place,
               IntakeReport& report) {
  // A new record comes zeroed from calloc, so its first value counts as a change only when it is
  // not 0. With an event kind, going from 0 to 5 raises both bits, and a repeated 5 raises
  // neither.
  const int32_t n = parse_int_value(text);
  const bool changed = sig->value.iv != n;
  if (is_event_kind(kind) && changed) {
    const char* tag = place == Place::kNewDevice ? kTagNewDeviceEvent : kTagUpdate;
    report.add(tag, __LINE__, raise_event(sig, now));
  }
  if (changed) raise(sig, FG_CHANGED);
  sig->value.iv = n;
}

void store_float(SignalListNode* sig, const char* text, IntakeReport& report) {
  const std::optional<float> f = parse_float_value(text);
  if (!f) {
    report.not_finite = true;
    return;
  }
  if (*f != sig->value.v) raise(sig, FG_CHANGED);
  sig->value.v = *f;
}

// The record's own type decides, whatever type this intake names.
void store_value(RetiredTexts& retired, SignalListNode* sig, int kind, const char* text,
                 int32_t now, Place place, IntakeReport& report) {
  switch (sig->type) {
    case SIG_TYPE_STRING:
      store_text(retired, sig, text);
      break;
    case SIG_TYPE_INT:
      store_int(sig, kind, text, now, place, report);
      break;
    default:
      store_float(sig, text, report);
  }
}

void update_signal(RetiredTexts& retired, SignalListNode* sig, int kind, const char* text,
                   int32_t now, IntakeReport& report) {
  // Time and kind are taken over even when the value is unchanged or store_float refuses it. The
  // record keeps the type it was created with.
  sig->update_time = now;
  sig->kind = kind;
  store_value(retired, sig, kind, text, now, Place::kExistingSignal, report);
}

// A whole record, ready to be linked; null when it cannot be allocated.
SignalListNode* new_signal(RetiredTexts& retired, std::string_view key, int type, int kind,
                           const char* text, int32_t now, Place place, IntakeReport& report) {
  auto* sig = static_cast<SignalListNode*>(std::calloc(1, sizeof(SignalListNode)));
  if (sig == nullptr) return nullptr;
  std::memcpy(sig->sID, key.data(), key.size());
  // The type has to be set before store_value runs, which chooses by it.
  sig->type = type;
  sig->kind = kind;
  sig->update_time = now;
  sig->new_marker = 1;
  store_value(retired, sig, kind, text, now, place, report);
  // A new integer signal that starts at 1 raises an event whatever its kind. With an event kind
  // store_int has already raised one, so 1 gives two entries, while 5 gives just the one from
  // store_int.
  if (type == SIG_TYPE_INT && sig->value.iv == 1) {
    const char* tag = place == Place::kNewDevice ? kTagAddDevice : kTagAddSignal;
    report.add(tag, __LINE__, raise_event(sig, now));
  }
  return sig;
}

// For a record that was never linked: no reader can have seen its text, so it is freed at once
// rather than retired. The report is emptied because its entries describe a record that is gone.
void discard(SignalListNode* sig, IntakeReport& report) {
  if (sig->type == SIG_TYPE_STRING) std::free(sig->value.sv);
  std::free(sig);
  report = IntakeReport{};
}

void add_to_device(RegistryStore& store, DeviceSlot& slot, std::string_view key, int type, int kind,
                   const char* text, int32_t now, IntakeReport& report) {
  SignalListNode* sig =
      new_signal(store.retired_texts(), key, type, kind, text, now, Place::kNewSignal, report);
  if (sig != nullptr && !store.add_signal(slot, sig)) discard(sig, report);
}

void add_device(RegistryStore& store, std::string_view dev_key, std::string_view key, int type,
                int kind, const char* text, int32_t now, IntakeReport& report) {
  auto* dev = static_cast<DevListNode*>(std::calloc(1, sizeof(DevListNode)));
  if (dev == nullptr) return;
  std::memcpy(dev->Devid, dev_key.data(), dev_key.size());
  SignalListNode* sig =
      new_signal(store.retired_texts(), key, type, kind, text, now, Place::kNewDevice, report);
  const RegistryStore::Added added = store.add_device(dev, sig);
  if (!added.device) std::free(dev);
  // The device can be stored while its signal is not, and then only the signal is given back. If
  // the device fails, added.signal is false too and both are freed.
  if (sig != nullptr && !added.signal) discard(sig, report);
}

void write_report(const IntakeReport& report, const char* dev_id, std::string_view key,
                  const char* value) {
  // The key may end in the middle of the caller's text, so %s needs this copy, which the extra
  // zero byte terminates.
  char sid[kSigIdMax + 1] = {};
  std::memcpy(sid, key.data(), key.size());
  for (int i = 0; i < report.count; ++i) {
    SULOG_WRITE(report.entries[i].tag, report.entries[i].line, kFlagEntry, report.entries[i].flags,
                sid);
  }
  if (report.not_finite) {
    SULOG_WRITE(kValueTag, __LINE__, kNotFinite, std::string(device_key(dev_id)).c_str(), sid,
                value);
  }
}

template <size_t N>
void copy_attribute(char (&field)[N], const char* text) {
  // Writes no terminator: it copies at most N - 1 bytes and relies on the caller having zeroed the
  // field. A null text leaves the field empty.
  if (text != nullptr) std::memcpy(field, text, strnlen(text, N - 1));
}

}  // namespace

void take_value(RegistryStore& store, const char* dev_id, const char* sig_id, int type, int kind,
                const char* value, int32_t now) {
  if (dev_id == nullptr || sig_id == nullptr || value == nullptr) {
    const char* what = dev_id == nullptr ? "device ID" : sig_id == nullptr ? "signal ID" : "value";
    SULOG_WRITE(kValueTag, __LINE__, kNullText, what);
    return;
  }
  if (sig_id[0] == '\0') return;
  const std::string_view dev_key = device_key(dev_id);
  const std::string_view key = signal_key(sig_id);
  IntakeReport report;
  {
    // Lookup and insertion share one hold of the lock, so two threads that bring the same new ID
    // cannot both add it.
    std::lock_guard<std::mutex> lock(store.mutex());
    DeviceSlot* slot = store.find_slot(dev_key);
    if (slot == nullptr) {
      add_device(store, dev_key, key, type, kind, value, now, report);
    } else if (SignalListNode* sig = slot->signal_ids.find(key)) {
      update_signal(store.retired_texts(), sig, kind, value, now, report);
    } else {
      add_to_device(store, *slot, key, type, kind, value, now, report);
    }
  }
  write_report(report, dev_id, key, value);
}

void take_attributes(RegistryStore& store, const char* dev_id, const char* product,
                     const char* name, const char* psw) {
  if (dev_id == nullptr) {
    SULOG_WRITE(kAttributeTag, __LINE__, kNullText, "device ID");
    return;
  }
  std::lock_guard<std::mutex> lock(store.mutex());
  DevListNode* dev = store.find_device(device_key(dev_id));
  if (dev == nullptr) return;
  // The fields are replaced as a set: a null argument clears its field instead of keeping the old
  // text. Zeroing first also keeps the end of a longer old text from showing behind a shorter new
  // one.
  std::memset(dev->product, 0, sizeof dev->product);
  std::memset(dev->name, 0, sizeof dev->name);
  std::memset(dev->psw, 0, sizeof dev->psw);
  copy_attribute(dev->product, product);
  copy_attribute(dev->name, name);
  copy_attribute(dev->psw, psw);
}

}  // namespace fsulink::registry

extern "C" FSULINK_API void SU_SIGNAL_VALUE_SET(const char* dev_id, const char* sig_id, int type,
                                                int kind, const char* value) {
  fsulink::platform::guarded_void("SU_SIGNAL_VALUE_SET", [&] {
    // One clock reading serves the whole call, so update_time and fg_time agree when the value
    // raises an event.
    const auto now = static_cast<int32_t>(fsulink::platform::system_clock().now_sec());
    fsulink::registry::take_value(fsulink::registry::plugin_store(), dev_id, sig_id, type, kind,
                                  value, now);
  });
}

extern "C" FSULINK_API void SU_UPDATE_Dev_Attribute(const char* dev_id, const char* product,
                                                    const char* name, const char* psw) {
  fsulink::platform::guarded_void("SU_UPDATE_Dev_Attribute", [&] {
    fsulink::registry::take_attributes(fsulink::registry::plugin_store(), dev_id, product, name,
                                       psw);
  });
}
