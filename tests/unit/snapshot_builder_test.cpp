// The upload's registry snapshot: device and signal objects built in one walk, and the
// lengths they take inside the wrapper's "content" string.
#include "messages/upload/snapshot_builder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fsulink.h"
#include "messages/upload/content_length.h"
#include "support/temp_root.h"

namespace {

using namespace fsulink::messages;

// What a snapshot fragment takes inside the content string, measured by json-c.
size_t measured(json_object* fragment) {
  // Serialising the text as a JSON string escapes it as the wrapper does; the 2 taken off are the
  // outer quotes. For example { "id": "b" } has 13 characters, and its four quotes gain a
  // backslash each, which makes 17.
  JsonPtr text = json_new_string(json_text(fragment));
  return json_text(text.get()).size() - 2;
}

class SnapshotBuilderTest : public fsulink::testing::TempRootTest {};

}  // namespace

TEST_F(SnapshotBuilderTest, ContentLengthsMatchTheSerialisedTexts) {
  // Texts that escaping lengthens by different amounts. They are escaped twice, once in the
  // fragment and again in the content string: a quote in an ID ends up as four characters.
  const char* ids[] = {"plain",
                       "quo\"te",
                       "back\\slash",
                       "sl/ash",
                       "tab\tnl\nr\r",
                       "ctl\x01\x1f\x7f",
                       "b\bf\f",
                       "\xe6\xb8\xa9\xe5\xba\xa6",
                       ""};
  int k = 0;
  for (const char* dev : ids) {
    for (const char* sig : ids) {
      // The running number keeps the IDs apart, also where the text is empty. The cut to ten bytes
      // leaves all of these texts whole, so no UTF-8 sequence is split.
      std::string sig_id = std::string(sig).substr(0, 10) + std::to_string(k++);
      SU_SIGNAL_VALUE_SET(dev[0] ? dev : "empty", sig_id.c_str(), SIG_TYPE_STRING, SIG_KIND_DEC6,
                          sig);
      SU_SIGNAL_VALUE_SET(dev[0] ? dev : "empty", ("f" + sig_id).c_str(), SIG_TYPE_FLOAT, 1, "2");
    }
  }
  SU_SIGNAL_VALUE_SET("no-values", "x", SIG_TYPE_INT, 1, "1");
  Snapshot snap = build_snapshot();
  // Nine devices from the list, the empty name among them as "empty", and "no-values".
  ASSERT_EQ(snap.devices.size(), std::size(ids) + 1);
  for (const DeviceSnapshot& d : snap.devices) {
    SCOPED_TRACE(json_object_get_string(d.dev_id));
    EXPECT_EQ(d.length, measured(d.object.get()));
    ASSERT_EQ(d.signal_lengths.size(), json_object_array_length(d.idlist));
    for (size_t j = 0; j < d.signal_lengths.size(); ++j) {
      EXPECT_EQ(d.signal_lengths[j], measured(json_object_array_get_idx(d.idlist, j))) << j;
    }
    // The header length is that of the device object with an empty idlist, brackets included; the
    // signals' lengths come on top of it.
    JsonPtr header = json_new_object();
    json_add(header.get(), "dev", json_share(d.dev_id));
    json_add(header.get(), "idlist", json_new_array());
    EXPECT_EQ(d.header_length, measured(header.get()));
  }
}

TEST_F(SnapshotBuilderTest, EmptyRegistryHasNoDevlist) {
  Snapshot snap = build_snapshot();
  EXPECT_FALSE(snap.has_devlist);
  EXPECT_TRUE(snap.devices.empty());
  // The device count is logged for an empty registry too. The assertion also guards the access to
  // entry 0 below.
  ASSERT_EQ(snap.log.entries().size(), 1u);
  EXPECT_EQ(snap.log.entries()[0].text, "Read_list_dev_Depth=0\r\n");
}

TEST_F(SnapshotBuilderTest, DeviceWithoutSignalsHasAnEmptyIdlist) {
  SU_SIGNAL_VALUE_SET("d", "s", SIG_TYPE_INT, 1, "1");
  Snapshot snap = build_snapshot();
  ASSERT_EQ(snap.devices.size(), 1u);
  EXPECT_EQ(snap.devices[0].length, measured(snap.devices[0].object.get()));
  // An empty array is written as "[ ]": three characters, none of which needs escaping.
  EXPECT_EQ(content_length::of_array(0, 0), 3u);
}

TEST_F(SnapshotBuilderTest, WalkHandsOutDevicesAFramesWorthAtATime) {
  for (int k = 0; k < 5; ++k) {
    SU_SIGNAL_VALUE_SET(("d" + std::to_string(k)).c_str(), "s", SIG_TYPE_INT, SIG_KIND_DEC6, "1");
  }
  for (int j = 0; j < 20; ++j) {  // d5: larger than the budget below on its own
    SU_SIGNAL_VALUE_SET("d5", ("s" + std::to_string(j)).c_str(), SIG_TYPE_INT, SIG_KIND_DEC6, "1");
  }
  SU_SIGNAL_VALUE_SET("d6", "s", SIG_TYPE_INT, SIG_KIND_DEC6, "1");
  // The small devices have IDs and signals of equal length, so the length of d0 stands for each of
  // them.
  const size_t one = build_snapshot().devices[0].length;
  const size_t budget = content_length::of_array(2 * one, 2);  // two small devices

  SnapshotWalk walk;
  std::vector<std::vector<std::string>> batches;
  // Every batch must carry at least one device, even one above the budget; otherwise d5 would hold
  // up the walk for good.
  while (std::optional<Snapshot> batch = walk.next(budget)) {
    EXPECT_TRUE(batch->has_devlist);
    // Added before the entries are counted, so that batches.size() is 1 during the first batch.
    batches.emplace_back();
    for (const DeviceSnapshot& d : batch->devices) {
      batches.back().push_back(json_object_get_string(d.dev_id));
    }
    // Each device's three entries travel with its batch; the count opens the first.
    size_t entries = batch->log.entries().size();
    // The five batches therefore log 7, 6, 3, 3 and 3 entries, which is three for each of the
    // seven devices and one for the count.
    EXPECT_EQ(entries, 3 * batch->devices.size() + (batches.size() == 1 ? 1 : 0));
  }
  // d4 travels alone because d5 no longer fits beside it, and d5 alone because it exceeds the
  // budget by itself. d6 then starts a new batch.
  EXPECT_EQ(batches, (std::vector<std::vector<std::string>>{
                         {"d0", "d1"}, {"d2", "d3"}, {"d4"}, {"d5"}, {"d6"}}));
  // A finished walk stays finished when it is asked again.
  EXPECT_FALSE(walk.next(budget).has_value());
}
