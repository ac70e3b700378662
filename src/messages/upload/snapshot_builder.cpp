/*
 * Builds the upload's json-c objects from the registry and works out their content lengths in the
 * same pass, so the frame split need not serialise them to plan. A SnapshotWalk is asked for
 * batches until it returns nullopt; its position, device count and any device that did not fit
 * carry over between calls. The caller hands each batch back through recycle once its frames are
 * made, which feeds the signal objects to the next batch.
 */
#include "messages/upload/snapshot_builder.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "logging/secret_mask.h"
#include "messages/upload/content_length.h"
#include "messages/upload/upload_keys.h"
#include "messages/value_text.h"
#include "records/text_field.h"
#include "registry/registry.h"

namespace fsulink::messages {

using records::field_text;

namespace {

using namespace upload_keys;

// The value view may point into a buffer that the next signal overwrites, so the object has to be
// made before this returns.
JsonPtr signal_object(const SignalListNode& sig, ValueTextBuffer& values, SignalObjectPool& pool,
                      size_t* length) {
  namespace len = content_length;
  std::string_view id = field_text(sig.sID);
  size_t members = len::of_member(kId, len::of_string(id));
  size_t count = 1;
  std::string_view value;
  const bool has_value = signal_value_text(sig, values, &value);
  if (has_value) {
    members += len::of_member(kValue, len::of_string(value));
    ++count;
  }
  *length = len::of_object(members, count);
  return pool.take(id, has_value ? &value : nullptr);
}

DeviceSnapshot device_object(const DevListNode& dev, ValueTextBuffer& values,
                             SignalObjectPool& pool) {
  namespace len = content_length;
  DeviceSnapshot d;
  d.object = json_new_object();
  std::string_view id = field_text(dev.Devid);
  JsonPtr dev_id = json_new_string(id);
  // The raw pointer stays valid after the move, because object takes over the same reference.
  d.dev_id = dev_id.get();
  json_add_new(d.object.get(), kDev, std::move(dev_id));
  const int count = dev.signal_count;
  // Sized once for the signals the device reports, rather than grown by doubling.
  JsonPtr idlist = json_checked(json_object_new_array_ext(count > 0 ? count : 1));
  d.idlist = idlist.get();
  d.signal_lengths.reserve(static_cast<size_t>(count > 0 ? count : 0));
  size_t sum = 0;
  int j = 0;
  // Stops at the list's end or at signal_count, whichever comes first: a count of 3 with 2 nodes
  // gives 2 signals, and so does a count of 2 with 3 nodes. A negative count gives none.
  for (const SignalListNode* sig = dev.signal_list; sig != nullptr && j < count;
       sig = sig->next, ++j) {
    size_t length = 0;
    json_append(d.idlist, signal_object(*sig, values, pool, &length));
    d.signal_lengths.push_back(length);
    sum += length;
  }
  json_add_new(d.object.get(), kIdlist, std::move(idlist));
  size_t dev_member = len::of_member(kDev, len::of_string(id));
  d.header_length = len::of_object(dev_member + len::of_member(kIdlist, len::of_array(0, 0)), 2);
  // Swaps the empty array for the filled one, using the number of signals actually added rather
  // than signal_count.
  d.length = d.header_length - len::of_array(0, 0) + len::of_array(sum, d.signal_lengths.size());
  return d;
}

}  // namespace

bool signal_value_text(const SignalListNode& sig, ValueTextBuffer& buf, std::string_view* text) {
  if (sig.kind != SIG_KIND_EVENT && sig.kind != SIG_KIND_DEC3 && sig.kind != SIG_KIND_DEC6) {
    return false;
  }
  // Tested before the numeric cases because a string's text comes from the registry, whatever the
  // kind.
  if (sig.type == SIG_TYPE_STRING) {
    *text = registry::text_value_locked(&sig);
    return true;
  }
  if (!buf.plain) {
    // The integer type wins over the kind; among floats, DEC3 has three decimals and the other
    // kinds six, so 1.5 becomes "1.500" or "1.500000".
    const char* helper = sig.type == SIG_TYPE_INT    ? int_value_text(sig.value.iv)
                         : sig.kind == SIG_KIND_DEC3 ? float3_value_text(sig.value.v)
                                                     : float_value_text(sig.value.v);
    *text = helper;
    return true;
  }
  size_t n = sig.type == SIG_TYPE_INT
                 ? int_text(sig.value.iv, buf.text)
                 : fixed_text(sig.value.v, sig.kind == SIG_KIND_DEC3 ? 3 : 6, buf.text);
  *text = std::string_view(buf.text, n);
  return true;
}

// "Time" is read once here, so all batches of a walk carry the same one however long the upload
// takes.
SnapshotWalk::SnapshotWalk(SignalObjectPool pool)
    : pool_(std::move(pool)), fsuid_(field_text(APP_PAR.FSUID)), time_(time_now_text()) {
  values_.plain = plain_decimal_texts();
}

std::optional<Snapshot> SnapshotWalk::next(size_t devlist_budget) {
  if (finished_) return std::nullopt;
  Snapshot batch;
  batch.fsuid = fsuid_;
  batch.time = time_;
  const bool first = !started_;
  registry::Lock lock;
  if (first) start_locked(batch);
  batch.has_devlist = count_ > 0;
  fill_locked(batch, devlist_budget);
  // An empty first batch is still returned, for an empty registry. A later one occurs when the
  // last device went alone as too large: the walk had not yet noticed the end.
  if (batch.devices.empty() && !first) return std::nullopt;
  return batch;
}

void SnapshotWalk::start_locked(Snapshot& batch) {
  started_ = true;
  // Fixes the walk's extent: devices appended between batches are left for the next upload.
  count_ = registry::device_count_locked();
  batch.log.add(kUploadTag, __LINE__, "Read_list_dev_Depth=%d\r\n", count_);
  next_ = registry::head_locked();
}

void SnapshotWalk::fill_locked(Snapshot& batch, size_t devlist_budget) {
  size_t sum = 0;
  while (true) {
    if (!carried_) carried_ = take_next_device();
    if (!carried_) {
      finished_ = true;
      return;
    }
    size_t length = carried_->device.length;
    bool fits = content_length::of_array(sum + length, batch.devices.size() + 1) <= devlist_budget;
    // The device stays in carried_ with its log entries and opens the next batch, so its entries
    // are written with the batch that sends it.
    if (!fits && !batch.devices.empty()) return;
    sum += length;
    batch.log.append(carried_->log);
    batch.devices.push_back(std::move(carried_->device));
    carried_.reset();
    if (!fits) return;  // a device too large for a frame of its own goes alone
  }
}

// Advances the walk as it builds, so a device taken here must be kept by the caller or it is lost
// to this upload.
std::optional<SnapshotWalk::Pending> SnapshotWalk::take_next_device() {
  if (next_ == nullptr || index_ >= count_) return std::nullopt;
  const DevListNode& dev = *next_;
  Pending p;
  std::string_view id = field_text(dev.Devid);
  std::string_view name = field_text(dev.name);
  std::string_view product = field_text(dev.product);
  // The fields are views with no promised terminator, hence the explicit lengths.
  p.log.add(kPubInfoTag, __LINE__, "%.*s attr:%.*s | %s | %.*s ", static_cast<int>(id.size()),
            id.data(), static_cast<int>(name.size()), name.data(), logging::kSecretMask,
            static_cast<int>(product.size()), product.data());
  p.log.add(kPubInfoTag, __LINE__, "%s,subdev_index=%d,subdev=%.*s", kUploadTag, index_,
            static_cast<int>(id.size()), id.data());
  p.log.add(kUploadTag, __LINE__, "S_index=%d\r\n", dev.signal_count);
  p.device = device_object(dev, values_, pool_);
  next_ = dev.next;
  ++index_;
  return p;
}

void SnapshotWalk::recycle(std::vector<DeviceSnapshot>& devices) {
  // The pool takes its own references before clear drops the devices. Later takes rewrite these
  // objects' strings, so a frame tree still holding one would change its text.
  for (DeviceSnapshot& d : devices) pool_.keep(d.idlist);
  devices.clear();
}

Snapshot build_snapshot() {
  SnapshotWalk walk;
  // The first call always returns a batch, even for an empty registry, so the dereference holds.
  return *walk.next(SIZE_MAX);
}

}  // namespace fsulink::messages
