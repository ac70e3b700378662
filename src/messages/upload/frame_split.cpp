#include "messages/upload/frame_split.h"

#include <optional>
#include <string_view>

#include "messages/upload/content_length.h"
#include "messages/upload/content_wrapper.h"
#include "messages/upload/data_point_frame.h"
#include "messages/upload/upload_keys.h"

namespace fsulink::messages {

namespace {

using namespace upload_keys;
// Subtracted wherever a measured length includes an empty array that a filled one is to replace.
constexpr size_t kEmptyArray = content_length::of_array(0, 0);

// The snapshot of one frame; without "devlist" when it is null.
JsonPtr snapshot_object(const std::string& fsuid, const std::string& time, JsonPtr devlist) {
  JsonPtr top = json_new_object();
  json_add_new(top.get(), kFsuid, json_new_string(fsuid));
  json_add_new(top.get(), kTime, json_new_string(time));
  if (devlist) json_add_new(top.get(), kDevlist, std::move(devlist));
  return top;
}

// The wrapper length of a frame without devices, but for an empty "devlist" array.
size_t wrapper_base(const std::string& fsuid, const std::string& time) {
  // Measured on the serialised text rather than estimated.
  return wrapper_length(json_text(snapshot_object(fsuid, time, json_new_array()).get())) -
         kEmptyArray;
}

// Signals [first, last) of one device; whole when it is the device as it stands.
struct DeviceSlice {
  size_t device;
  // The range is set for a whole device too, because emit halves by it when the frame turns out
  // too long.
  size_t first;
  size_t last;
  bool whole;
};
using Group = std::vector<DeviceSlice>;

class FrameSplitter {
 public:
  FrameSplitter(const Snapshot& snap, LogEntries& log, size_t budget)
      : snap_(snap), log_(log), budget_(budget) {}

  std::vector<std::string> run() {
    std::vector<Group> groups;
    if (snap_.has_devlist) groups = plan();
    // One empty group still makes one frame, so a snapshot without devices goes out with its
    // header members alone.
    if (groups.empty()) groups.emplace_back();
    for (const Group& g : groups) emit(g);
    // A member is not moved implicitly on return; the move empties frames_, so a splitter serves
    // for one run.
    return std::move(frames_);
  }

 private:
  // Groups chosen from the content lengths: whole devices while they fit.
  std::vector<Group> plan() {
    // Fills greedily in registry order: if devices 0 and 1 fit together but 2 does not fit with
    // them, the groups are {0, 1} and one starting at 2.
    std::vector<Group> groups;
    Group current;
    size_t sum = 0;
    for (size_t i = 0; i < snap_.devices.size(); ++i) {
      size_t length = snap_.devices[i].length;
      if (fits(sum + length, current.size() + 1)) {
        current.push_back({i, 0, snap_.devices[i].signal_lengths.size(), true});
        sum += length;
        continue;
      }
      if (!current.empty()) groups.push_back(std::move(current));
      // A moved-from vector has no specified content, so it is cleared before it is filled again.
      current.clear();
      sum = 0;
      if (fits(length, 1)) {
        current.push_back({i, 0, snap_.devices[i].signal_lengths.size(), true});
        sum = length;
      } else {
        // The pieces go straight into groups while current is empty, which keeps the device order
        // and lets the next device start a fresh group.
        split_by_signals(i, groups);
      }
    }
    if (!current.empty()) groups.push_back(std::move(current));
    return groups;
  }

  bool fits(size_t elements_sum, size_t count) const {
    return content_length::of_array(elements_sum, count) <= budget_;
  }

  // Each piece of a device too large for a frame of its own fills a frame alone.
  void split_by_signals(size_t i, std::vector<Group>& groups) const {
    const DeviceSnapshot& d = snap_.devices[i];
    // The header length counts an empty "idlist"; without it, the array length of each run can be
    // added instead.
    const size_t header = d.header_length - kEmptyArray;
    const size_t n = d.signal_lengths.size();
    size_t first = 0;
    size_t sum = 0;
    for (size_t j = 0; j < n; ++j) {
      size_t length = d.signal_lengths[j];
      size_t count = j - first;
      // The count check lets a run take its first signal whatever its length, so no empty run is
      // made; emit deals with one that is too large. If signals 0 to 2 fit and 3 does not, [0, 3)
      // is pushed and the next run starts at 3.
      if (count > 0 && !fits(header + content_length::of_array(sum + length, count + 1), 1)) {
        groups.push_back({{i, first, j, false}});
        first = j;
        sum = 0;
      }
      sum += length;
    }
    // The last run is still open here. A device without signals gets the empty range [0, 0), which
    // refuse recognises.
    groups.push_back({{i, first, n, false}});
  }

  JsonPtr slice_object(const DeviceSlice& p) const {
    const DeviceSnapshot& d = snap_.devices[p.device];
    if (p.whole) return json_share(d.object.get());
    JsonPtr piece = json_new_object();
    json_add_new(piece.get(), kDev, json_share(d.dev_id));
    JsonPtr idlist = json_new_array();
    for (size_t j = p.first; j < p.last; ++j) {
      json_append(idlist.get(), json_share(json_object_array_get_idx(d.idlist, j)));
    }
    json_add_new(piece.get(), kIdlist, std::move(idlist));
    return piece;
  }

  JsonPtr snapshot(const Group& g) const {
    JsonPtr devlist;
    if (snap_.has_devlist) {
      devlist = json_checked(json_object_new_array_ext(static_cast<int>(g.size() + 1)));
      for (const DeviceSlice& p : g) json_append(devlist.get(), slice_object(p));
    }
    return snapshot_object(snap_.fsuid, snap_.time, std::move(devlist));
  }

  // The wrapper length that the content lengths give for a group.
  size_t expected_length(const Group& g) const {
    if (!snap_.has_devlist || budget_ == 0) return 0;
    size_t sum = 0;
    for (const DeviceSlice& p : g) sum += slice_length(p);
    return kMaxFramedJson - budget_ + content_length::of_array(sum, g.size());
  }

  size_t slice_length(const DeviceSlice& p) const {
    const DeviceSnapshot& d = snap_.devices[p.device];
    if (p.whole) return d.length;
    size_t sum = 0;
    for (size_t j = p.first; j < p.last; ++j) sum += d.signal_lengths[j];
    return d.header_length - kEmptyArray + content_length::of_array(sum, p.last - p.first);
  }

  // Frames a group; when its measured length is over the limit after all, halves it.
  void emit(const Group& g) {
    std::optional<std::string> frame;
    {
      JsonPtr top = snapshot(g);
      frame = frame_content(json_text(top.get()), expected_length(g));
    }
    if (frame) {
      frames_.push_back(std::move(*frame));
      return;
    }
    if (g.size() > 1) {
      const auto mid = g.begin() + static_cast<std::ptrdiff_t>(g.size() / 2);
      emit(Group(g.begin(), mid));
      emit(Group(mid, g.end()));
      return;
    }
    if (g.empty()) {
      log_.add(kUploadTag, __LINE__, "snapshot header too long for a data-point frame\r\n");
      return;
    }
    const DeviceSlice& p = g.front();
    if (p.last - p.first >= 2) {
      const size_t mid = p.first + (p.last - p.first) / 2;
      emit({{p.device, p.first, mid, false}});
      emit({{p.device, mid, p.last, false}});
      return;
    }
    refuse(p);
  }

  void refuse(const DeviceSlice& p) {
    const DeviceSnapshot& d = snap_.devices[p.device];
    const char* dev = json_object_get_string(d.dev_id);
    if (p.first == p.last) {
      log_.add(kUploadTag, __LINE__, "device %s too long for a data-point frame, not sent\r\n",
               dev);
      return;
    }
    json_object* sig = json_object_array_get_idx(d.idlist, p.first);
    json_object* id = json_object_object_get(sig, kId);
    log_.add(kUploadTag, __LINE__,
             "signal %s of device %s too long for a data-point frame, not sent\r\n",
             json_object_get_string(id), dev);
  }

  const Snapshot& snap_;
  LogEntries& log_;
  size_t budget_;
  std::vector<std::string> frames_;
};

}  // namespace

size_t devlist_budget(const std::string& fsuid, const std::string& time) {
  const size_t base = wrapper_base(fsuid, time);
  // Zero when the header alone reaches the limit, since the unsigned subtraction would wrap round.
  return base < kMaxFramedJson ? kMaxFramedJson - base : 0;
}

std::vector<std::string> data_point_frames(const Snapshot& snapshot, LogEntries& log,
                                           size_t budget) {
  return FrameSplitter(snapshot, log, budget).run();
}

// Serialises the header once more to find the budget; a caller with several batches of one walk
// can compute it once and pass it to the other overload.
std::vector<std::string> data_point_frames(const Snapshot& snapshot, LogEntries& log) {
  return data_point_frames(snapshot, log, devlist_budget(snapshot.fsuid, snapshot.time));
}

}  // namespace fsulink::messages
