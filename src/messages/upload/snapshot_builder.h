#pragma once
// The registry snapshot of the data-point upload, built in one walk of the registry:
// one json-c object per device ("dev", "idlist" with one object per signal: "id" and,
// for the kinds that carry data, "Value"), the lengths the frame split needs, and the
// run-log entries of the walk, to be written after the lock is released.
//
// The walk hands the devices out a frame's worth at a time, each batch built under the
// registry lock and the lock released in between, so an upload of a large registry
// holds one frame's tree at a time rather than the whole registry's, and host intake
// waits at most for one batch. Records are never freed and only appended, so the walk
// resumes from the record where it stopped.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "messages/decimal_text.h"
#include "messages/json_ptr.h"
#include "messages/log_entries.h"
#include "messages/upload/signal_pool.h"

namespace fsulink::messages {

inline constexpr const char kUploadTag[] = "DEV_ONENET_upload_ALL";
inline constexpr const char kPubInfoTag[] = "mq pub info";

struct DeviceSnapshot {
  JsonPtr object;                      // { "dev": ..., "idlist": [ ... ] }
  json_object* dev_id;                 // its "dev" string, owned by object
  json_object* idlist;                 // its "idlist" array, owned by object
  size_t header_length;                // content length of the device with an empty "idlist"
  size_t length;                       // content length of the whole device object
  std::vector<size_t> signal_lengths;  // content length of each "idlist" element
};

// A batch of the walk: the devices of one frame (or one device too large for a frame of
// its own), with the members every frame carries.
struct Snapshot {
  std::string fsuid;
  std::string time;
  bool has_devlist = false;  // "devlist" appears only when the registry holds a device
  std::vector<DeviceSnapshot> devices;
  LogEntries log;
};

// Where a signal's value text is made: plain when decimal_text gives printf's bytes
// here (checked once per upload), else the shared helpers' buffers.
struct ValueTextBuffer {
  bool plain = false;
  char text[kDecimalTextSize];
};

// The value text a signal carries in the upload, with the bytes of the value-text
// helpers; false for kinds that carry none. Expects the registry lock to be held (a
// string signal's text is read in place) and the text used before the next call.
bool signal_value_text(const SignalListNode& sig, ValueTextBuffer& buf, std::string_view* text);

class SnapshotWalk {
 public:
  // Reads "fsuid" and "Time"; signal objects come from pool.
  explicit SnapshotWalk(SignalObjectPool pool = {});
  // The next devices in registry order, as many as fit devlist_budget content bytes by
  // their lengths, at least one; the first batch also when the registry is empty.
  // nullopt once every device was handed out. Takes and releases the registry lock.
  std::optional<Snapshot> next(size_t devlist_budget);
  // Releases a batch's devices once their frames are made, keeping their signal objects
  // in the pool for the batches and uploads to come. Nothing else may refer to them.
  void recycle(std::vector<DeviceSnapshot>& devices);
  SignalObjectPool release_pool() { return std::move(pool_); }
  const std::string& fsuid() const { return fsuid_; }
  const std::string& time() const { return time_; }

 private:
  struct Pending {
    DeviceSnapshot device;
    LogEntries log;
  };
  void start_locked(Snapshot& batch);                        // the walk's first batch
  void fill_locked(Snapshot& batch, size_t devlist_budget);  // devices while they fit
  std::optional<Pending> take_next_device();                 // expects the lock held

  ValueTextBuffer values_;
  SignalObjectPool pool_;
  std::string fsuid_;
  std::string time_;
  bool started_ = false;
  bool finished_ = false;
  int count_ = 0;  // devices in the registry when the walk began
  int index_ = 0;
  const DevListNode* next_ = nullptr;
  std::optional<Pending> carried_;  // built, but did not fit the previous batch
};

// The whole registry as one batch.
Snapshot build_snapshot();

}  // namespace fsulink::messages
