// The registry dump for field diagnosis: the whole registry on standard output, and as
// far as it fits into the dump text, one run-log entry.
#include "registry/dump.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "fsulink.h"
#include "logging/run_log.h"
#include "logging/secret_mask.h"
#include "platform/boundary.h"
#include "records/text_field.h"
#include "registry/registry.h"
#include "registry/registry_store.h"

namespace {

using fsulink::registry::RegistryStore;

constexpr size_t kDumpText = 102400;
// Room for the run-log entry's own header and "DevN=...,", so that the entry keeps the
// dump text whole instead of cutting its last item.
constexpr size_t kEntryOverhead = 128;
constexpr size_t kDumpLimit =
    std::min(kDumpText - 1, fsulink::logging::kRunLogEntryBuffer - 2 - kEntryOverhead);

constexpr const char kHeader[] = "\r\n suready printf su list=%d";
constexpr const char kDeviceLine[] = "\r\nDevid:%.*s(product=%.*s/name=%.*s/psw=%s):";
constexpr const char kTextItem[] = "->(id(%.*s)_type=%d,sv=%s)";
constexpr const char kIntItem[] = "->(id(%.*s)_type=%d,iv=%d)";
constexpr const char kFloatItem[] = "->(id(%.*s)_type=%d,v=%f)";
constexpr const char kEnd[] = "EndPrintf\r\n";
constexpr const char kLogTag[] = "info list";
constexpr const char kLogText[] = "DevN=%d,%s";

template <size_t N>
int width(const char (&field)[N]) {
  return static_cast<int>(fsulink::records::field_text(field).size());
}

void appendf(std::string& out, const char* format, ...) FSULINK_PRINTF(2, 3);
void appendf(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n > 0) {
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(n) + 1);
    std::vsnprintf(&out[at], static_cast<size_t>(n) + 1, format, again);
    out.resize(at + static_cast<size_t>(n));
  }
  va_end(again);
}

// Holds whole items only: once one does not fit, the text ends before it.
class DumpText {
 public:
  DumpText() : text_(new char[kDumpText]()) {}
  void add(const std::string& item) {
    if (full_ || used_ + item.size() > kDumpLimit) {
      full_ = true;
      return;
    }
    std::memcpy(text_.get() + used_, item.data(), item.size());
    used_ += item.size();
  }
  const char* c_str() const { return text_.get(); }

 private:
  std::unique_ptr<char[]> text_;  // on the heap: host threads may have small stacks
  size_t used_ = 0;
  bool full_ = false;
};

void add_item(std::string& item, const SignalListNode* sig) {
  item.clear();
  const int id = width(sig->sID);
  switch (sig->type) {
    case SIG_TYPE_STRING:
      appendf(item, kTextItem, id, sig->sID, sig->type, fsulink::registry::text_value_locked(sig));
      break;
    case SIG_TYPE_INT:
      appendf(item, kIntItem, id, sig->sID, sig->type, sig->value.iv);
      break;
    default:
      appendf(item, kFloatItem, id, sig->sID, sig->type, static_cast<double>(sig->value.v));
  }
}

// Formats the device at index under the lock into out (for standard output) and text;
// false when there is no such device. The lock is taken per device, so the intake
// never waits for a whole dump, and nothing is printed while it is held.
bool dump_device(RegistryStore& store, long index, std::string& out, DumpText& text) {
  std::lock_guard<std::mutex> lock(store.mutex());
  const DevListNode* dev = store.device_at(index);
  if (dev == nullptr) return false;
  std::string item;
  appendf(item, kDeviceLine, width(dev->Devid), dev->Devid, width(dev->product), dev->product,
          width(dev->name), dev->name, fsulink::logging::kSecretMask);
  out += item;
  text.add(item);
  for (const SignalListNode* sig : store.signals_of(index)) {
    add_item(item, sig);
    out += item;
    text.add(item);
  }
  return true;
}

void dump(RegistryStore& store) {
  int depth = 0;
  {
    std::lock_guard<std::mutex> lock(store.mutex());
    depth = store.depth();
  }
  std::printf(kHeader, depth);
  DumpText text;
  std::string out;
  for (long index = 0; dump_device(store, index, out, text); ++index) {
    std::fwrite(out.data(), 1, out.size(), stdout);
    out.clear();
  }
  std::fputs(kEnd, stdout);
  SULOG_WRITE(kLogTag, __LINE__, kLogText, depth, text.c_str());
}

}  // namespace

namespace fsulink::registry {

void dump_registry() { dump(plugin_store()); }

}  // namespace fsulink::registry

extern "C" FSULINK_API void pintf_su_list(void) {
  fsulink::platform::guarded_void("pintf_su_list", [] { fsulink::registry::dump_registry(); });
}
