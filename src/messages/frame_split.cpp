/*
 * Cuts a snapshot into as many data-point frames as its size needs, keeping devices and signals in
 * their order. It first plans groups from the lengths stored in the snapshot, then builds each
 * group's JSON and lets frame_data_point decide whether it fits. A group that proves too long is
 * halved until its pieces fit or cannot be divided further; what still does not fit is logged and
 * left out. The plan saves attempts, but the built text decides what is sent.
 */
#include "messages/frame_split.h"

#include <optional>
#include <string_view>

#include "messages/content_length.h"
#include "messages/data_point_frame.h"

namespace fsulink::messages {

namespace {

constexpr const char kFsuid[] = "fsuid";
constexpr const char kTime[] = "Time";
constexpr const char kDevlist[] = "devlist";
constexpr const char kContent[] = "content";
constexpr const char kDev[] = "dev";
constexpr const char kIdlist[] = "idlist";
constexpr const char kId[] = "id";
constexpr size_t kEmptyArray = content_length::of_array(0, 0);

// { "content": "<the snapshot's text>" }; the snapshot without "devlist" when it is null.
JsonPtr wrap(const std::string& fsuid, const std::string& time, JsonPtr devlist) {
  JsonPtr top = json_new_object();
  json_add_new(top.get(), kFsuid, json_new_string(fsuid));
  json_add_new(top.get(), kTime, json_new_string(time));
  if (devlist) json_add_new(top.get(), kDevlist, std::move(devlist));
  JsonPtr wrapped = json_new_object();
  // The snapshot goes in as a string value, so its quotes are escaped and it takes more room here
  // than as plain JSON.
  json_add_new(wrapped.get(), kContent, json_new_string(json_text(top.get())));
  return wrapped;
}

// Signals [first, last) of one device; whole when it is the device as it stands.
struct Part {
  size_t device;
  size_t first;
  size_t last;
  bool whole;
};
using Group = std::vector<Part>;

class FrameSplitter {
 public:
  FrameSplitter(const Snapshot& snap, LogEntries& log) : snap_(snap), log_(log) {}

  std::vector<std::string> run() {
    std::vector<Group> groups;
    if (snap_.has_devlist) groups = plan();
    // A snapshot with no devices, or without a devlist, still gets one frame with its fsuid and
    // Time.
    if (groups.empty()) groups.emplace_back();
    for (const Group& g : groups) emit(g);
    return std::move(frames_);
  }

 private:
  // Groups chosen from the content lengths: whole devices while they fit.
  std::vector<Group> plan() {
    budget_ = devlist_budget(snap_.fsuid, snap_.time);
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
      current.clear();
      sum = 0;
      if (fits(length, 1)) {
        current.push_back({i, 0, snap_.devices[i].signal_lengths.size(), true});
        sum = length;
      } else {
        // The group before this device is already stored and current is empty, so the pieces land
        // in device order and the next device starts a fresh group.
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
    // header_length includes an empty idlist. It is taken off because of_array counts the whole
    // array, brackets included.
    const size_t header = d.header_length - kEmptyArray;
    const size_t n = d.signal_lengths.size();
    size_t first = 0;
    size_t sum = 0;
    for (size_t j = 0; j < n; ++j) {
      size_t length = d.signal_lengths[j];
      size_t count = j - first;
      // The count check lets a signal that is too long by itself form its own piece instead of
      // leaving an empty one before it; emit then measures that piece.
      if (count > 0 && !fits(header + content_length::of_array(sum + length, count + 1), 1)) {
        groups.push_back({{i, first, j, false}});
        first = j;
        sum = 0;
      }
      sum += length;
    }
    // Also reached for a device without signals, which gives the piece [0, 0) with an empty
    // idlist.
    groups.push_back({{i, first, n, false}});
  }

  JsonPtr part_object(const Part& p) const {
    const DeviceSnapshot& d = snap_.devices[p.device];
    // A whole device goes in as the object it already is. A piece is rebuilt from dev and its
    // range of idlist, sharing the signal objects.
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

  JsonPtr wrapper(const Group& g) const {
    JsonPtr devlist;
    if (snap_.has_devlist) {
      devlist = json_new_array();
      for (const Part& p : g) json_append(devlist.get(), part_object(p));
    }
    return wrap(snap_.fsuid, snap_.time, std::move(devlist));
  }

  // Frames a group; when its measured length is over the limit after all, halves it.
  void emit(const Group& g) {
    std::optional<std::string> frame;
    {
      // The wrapper lives only in this block, so it is released before the recursion below builds
      // further ones; the frame holds its own text.
      JsonPtr w = wrapper(g);
      frame = frame_data_point(json_text(w.get()));
    }
    if (frame) {
      frames_.push_back(std::move(*frame));
      return;
    }
    // Five devices become groups of two and three. Neither half is empty, so the recursion ends,
    // and emitting the first half first keeps the order.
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
    const Part& p = g.front();
    if (p.last - p.first >= 2) {
      // Signals [0, 5) become [0, 2) and [2, 5). The halves are no longer whole, so part_object
      // rebuilds them from their ranges.
      const size_t mid = p.first + (p.last - p.first) / 2;
      emit({{p.device, p.first, mid, false}});
      emit({{p.device, mid, p.last, false}});
      return;
    }
    refuse(p);
  }

  void refuse(const Part& p) {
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
  size_t budget_ = 0;
  std::vector<std::string> frames_;
};

}  // namespace

size_t devlist_budget(const std::string& fsuid, const std::string& time) {
  // The wrapper with an empty "devlist", measured rather than estimated.
  const size_t base = json_text(wrap(fsuid, time, json_new_array()).get()).size() - kEmptyArray;
  // The budget covers the devlist array with its brackets. A header that fills the frame by itself
  // gives 0 instead of an unsigned wrap-around.
  return base < kMaxFramedJson ? kMaxFramedJson - base : 0;
}

std::vector<std::string> data_point_frames(const Snapshot& snapshot, LogEntries& log) {
  return FrameSplitter(snapshot, log).run();
}

}  // namespace fsulink::messages
