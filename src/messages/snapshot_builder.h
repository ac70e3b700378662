#pragma once
// The registry snapshot of the data-point upload, built in one walk of the registry
// under its lock: one json-c object per device ("dev", "idlist" with one object per
// signal: "id" and, for the kinds that carry data, "Value"), the lengths the frame
// split needs, and the run-log entries of the walk, to be written after the lock is
// released.
#include <cstdint>
#include <string>
#include <vector>

#include "messages/json_ptr.h"
#include "messages/log_entries.h"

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

struct Snapshot {
  std::string fsuid;
  std::string time;
  bool has_devlist = false;  // "devlist" appears only when the registry holds a device
  std::vector<DeviceSnapshot> devices;
  LogEntries log;
};

// The value text a signal carries in the upload; false for kinds that carry none.
// Expects the registry lock to be held (a string signal's text is read in place).
bool signal_value_text(const SignalListNode& sig, const char** text);

// Takes and releases the registry lock.
Snapshot build_snapshot();

}  // namespace fsulink::messages
