// Splitting a snapshot into frames: whatever the length estimates say, every frame is a
// whole snapshot under the limit and every signal goes out once, in order.
#include "messages/upload/frame_split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsulink.h"
#include "messages/upload/data_point_frame.h"
#include "support/temp_root.h"

namespace {

using namespace fsulink::messages;

// Fills the registry with 30 devices of 60 signals each, 1800 in all, so that one snapshot needs
// several frames. The names carry the loop indexes, which lets all_signals rebuild the expected
// order without asking the registry.
class FrameSplitTest : public fsulink::testing::TempRootTest {
 protected:
  void SetUp() override {
    for (int k = 0; k < 30; ++k) {
      for (int j = 0; j < 60; ++j) {
        SU_SIGNAL_VALUE_SET(("device-" + std::to_string(k)).c_str(),
                            ("sig-" + std::to_string(j)).c_str(), SIG_TYPE_FLOAT, SIG_KIND_DEC6,
                            "12.25");
      }
    }
  }
};

// (device, signal) of every signal in every frame, checking each frame on the way.
std::vector<std::pair<std::string, std::string>> contents(const std::vector<std::string>& frames) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& frame : frames) {
    EXPECT_LE(frame.size(), kMaxFramedJson + kFrameHeader);
    // Bytes 1 and 2 hold the length of what follows the three header bytes, high byte first: 0x01
    // 0x2C would mean 300. The casts keep bytes above 127 from turning negative where char is
    // signed.
    EXPECT_EQ(static_cast<unsigned char>(frame[1]) * 256u + static_cast<unsigned char>(frame[2]),
              frame.size() - 3);
    JsonPtr wrapper(json_tokener_parse(frame.c_str() + 3));
    // The snapshot travels as a JSON string in the wrapper's content member, so it takes a second
    // parse.
    JsonPtr snap(json_tokener_parse(
        json_object_get_string(json_object_object_get(wrapper.get(), "content"))));
    EXPECT_NE(json_object_object_get(snap.get(), "fsuid"), nullptr);
    EXPECT_NE(json_object_object_get(snap.get(), "Time"), nullptr);
    json_object* devlist = json_object_object_get(snap.get(), "devlist");
    // A frame without devices would add nothing to the result, so comparing the collected signals
    // could not reveal it.
    EXPECT_GT(json_object_array_length(devlist), 0u);
    for (size_t i = 0; i < json_object_array_length(devlist); ++i) {
      json_object* dev = json_object_array_get_idx(devlist, i);
      json_object* idlist = json_object_object_get(dev, "idlist");
      for (size_t j = 0; j < json_object_array_length(idlist); ++j) {
        out.emplace_back(json_object_get_string(json_object_object_get(dev, "dev")),
                         json_object_get_string(
                             json_object_object_get(json_object_array_get_idx(idlist, j), "id")));
      }
    }
  }
  return out;
}

// Same nesting as SetUp. Comparing the two vectors catches a lost, repeated or swapped signal
// alike.
std::vector<std::pair<std::string, std::string>> all_signals() {
  std::vector<std::pair<std::string, std::string>> out;
  for (int k = 0; k < 30; ++k) {
    for (int j = 0; j < 60; ++j)
      out.emplace_back("device-" + std::to_string(k), "sig-" + std::to_string(j));
  }
  return out;
}

}  // namespace

TEST_F(FrameSplitTest, EstimatesThatAreTooLowStillGiveValidFrames) {
  Snapshot snap = build_snapshot();
  for (DeviceSnapshot& d : snap.devices) {
    // Lengths of 0 claim that everything fits into one frame, so the size check in contents can
    // pass only if the splitter does not rely on the estimates.
    d.length = 0;
    d.header_length = 3;
    for (size_t& s : d.signal_lengths) s = 0;
  }
  LogEntries log;
  std::vector<std::string> frames = data_point_frames(snap, log);
  EXPECT_GE(frames.size(), 2u);
  EXPECT_EQ(contents(frames), all_signals());
}

TEST_F(FrameSplitTest, DevicesEstimatedTooLargeGoOutAsPiecesOfTheirOwn) {
  Snapshot snap = build_snapshot();
  for (DeviceSnapshot& d : snap.devices) {
    d.length = kMaxFramedJson;  // every device "too large", every signal "free"
    for (size_t& s : d.signal_lengths) s = 0;
  }
  LogEntries log;
  std::vector<std::string> frames = data_point_frames(snap, log);
  // Signals of length 0 give no reason to cut a device further, hence one frame per device, 30 in
  // all.
  EXPECT_EQ(frames.size(), snap.devices.size());
  EXPECT_EQ(contents(frames), all_signals());
}

TEST_F(FrameSplitTest, ExactEstimatesNeedNoRepair) {
  Snapshot snap = build_snapshot();
  LogEntries log;
  std::vector<std::string> frames = data_point_frames(snap, log);
  EXPECT_EQ(contents(frames), all_signals());
  size_t total = 0;
  for (const std::string& f : frames) total += f.size() - 3;
  // Each frame but the last is full to within one device.
  for (size_t i = 0; i + 1 < frames.size(); ++i) {
    // The room left in a frame has to be smaller than one device plus 2 bytes; otherwise the next
    // device could have gone in.
    EXPECT_GT(frames[i].size() - 3, kMaxFramedJson - snap.devices[0].length - 2) << i;
  }
  // No frame exceeds the limit, so a total above it proves that there were at least two and the
  // loop above compared something.
  EXPECT_GT(total, kMaxFramedJson);
  EXPECT_TRUE(log.entries().empty());
}
