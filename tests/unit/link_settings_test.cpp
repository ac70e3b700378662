#include "config/link_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsulink.h"
#include "records/link_options.h"
#include "support/temp_root.h"

using fsulink::records::LinkOptions;

namespace {

constexpr const char kParFile[] = "/etc/mqtt_par.set";

struct Case {
  const char* content;
  uint32_t minutes;
  uint32_t kib;
  uint32_t replay_ms;
  bool jitter;
  const char* history_dir = "";
};

class LinkSettingsTest : public fsulink::testing::TempRootTest {
 protected:
  LinkOptions read(const std::string& content) {
    temp_root.write(kParFile, content);
    ::testing::internal::CaptureStdout();
    LinkOptions o = fsulink::config::read_link_options(temp_root.path(kParFile));
    printed = ::testing::internal::GetCapturedStdout();
    return o;
  }
  std::string printed;  // the run-log entries of the last read
};

}  // namespace

TEST_F(LinkSettingsTest, EachKeyWithItsDefaultAndRange) {
  const Case cases[] = {
      {"FSUID=1\n", 0, 4096, 200, false},
      {"mqtt_history_minutes=60\n", 60, 4096, 200, false},
      {"mqtt_history_minutes=5000\n", 1440, 4096, 200, false},
      {"mqtt_history_minutes=-3\n", 0, 4096, 200, false},
      {"mqtt_history_minutes=\nmqtt_history_kib=\n", 0, 4096, 200, false},
      {"mqtt_history_minutes=30\nmqtt_history_kib=512\n", 30, 512, 200, false},
      {"mqtt_history_kib=0\n", 0, 1, 200, false},
      {"mqtt_history_kib=999999999\n", 0, 65536, 200, false},
      {"mqtt_history_replay_ms=50\n", 0, 4096, 50, false},
      {"mqtt_reconnect_jitter=1\n", 0, 4096, 200, true},
      {"mqtt_reconnect_jitter=0\n", 0, 4096, 200, false},
      {"mqtt_reconnect_jitter=7\n", 0, 4096, 200, true},
      {"mqtt_history_minutes=60\nmqtt_history_dir=/data/fsu history\n", 60, 4096, 200, false,
       "/data/fsu history"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    LinkOptions o = read(c.content);
    EXPECT_EQ(o.history_minutes, c.minutes);
    EXPECT_EQ(o.history_kib, c.kib);
    EXPECT_EQ(o.replay_interval_ms, c.replay_ms);
    EXPECT_EQ(o.reconnect_jitter, c.jitter);
    EXPECT_EQ(o.history_dir, c.history_dir);
  }
}

// The history directory is taken as written (FSULINK_ROOT does not move it) when it is a
// whole absolute path of plain characters; otherwise it is refused, with its reason, and
// the history stays in memory.
TEST_F(LinkSettingsTest, AHistoryDirectoryIsTakenAsWrittenOrRefused) {
  struct DirCase {
    std::string value;
    std::string taken;
    std::string logged;  // the run-log text of the read
  };
  const std::string longest = "/" + std::string(1023, 'd');
  const DirCase cases[] = {
      {"", "", ""},
      {"/var/lib/fsu/history", "/var/lib/fsu/history",
       "mqtt_history_dir \"/var/lib/fsu/history\": kept snapshots stored there too"},
      {"/", "/", "mqtt_history_dir \"/\": kept snapshots stored there too"},
      {longest, longest, "\": kept snapshots stored there too"},
      {longest + "d", "", "\" refused: longer than 1024 bytes; history in memory only"},
      // The reader cuts a value at 2040 bytes: a cut path is refused, never used.
      {"/" + std::string(3000, 'd'), "", "\" refused: longer than 1024 bytes"},
      {"var/lib/fsu", "",
       "mqtt_history_dir \"var/lib/fsu\" refused: not an absolute path; history in memory only"},
      {"./history", "", "\"./history\" refused: not an absolute path"},
      {" /data", "", "\" /data\" refused: not an absolute path"},
      {"/data/\thistory", "", "\"/data/\\thistory\" refused: holds a control character"},
      {"/data/\x1b[2J", "", "\"/data/\\x1b[2J\" refused: holds a control character"},
      {"/data/\x7f", "", "\"/data/\\x7f\" refused: holds a control character"},
  };
  for (const DirCase& c : cases) {
    SCOPED_TRACE(c.value.substr(0, 40));
    LinkOptions o = read("mqtt_history_dir=" + c.value + "\n");
    EXPECT_EQ(o.history_dir, c.taken);
    if (c.logged.empty()) {
      EXPECT_EQ(printed.find("mqtt_history_dir"), std::string::npos) << printed;
    } else {
      EXPECT_NE(printed.find(c.logged), std::string::npos) << printed;
    }
  }
}

// Further subscriptions: none unless written; each bad filter is refused on its own, with
// its reason in the run log, and the good ones around it are kept in their order.
TEST_F(LinkSettingsTest, EachTopicFilterIsTakenOrRefusedOnItsOwn) {
  struct FilterCase {
    const char* value;
    std::vector<std::string> taken;
    const char* logged;  // the refusal the run log shows; nullptr: none
  };
  const FilterCase cases[] = {
      {"", {}, nullptr},
      {"ctiot/download/+/+/GW/property/#", {"ctiot/download/+/+/GW/property/#"}, nullptr},
      {"a/b,#,+,+/x/+,$sys/#,a//b,x,x",
       {"a/b", "#", "+", "+/x/+", "$sys/#", "a//b", "x", "x"},
       nullptr},
      {"a,,b", {"a", "b"}, "filter \"\" refused: empty filter"},
      {"a,", {"a"}, "filter \"\" refused: empty filter"},
      {"a/#/b,c", {"c"}, "filter \"a/#/b\" refused: '#' must be the whole last level"},
      {"a/b#", {}, "filter \"a/b#\" refused: '#' must be the whole last level"},
      {"a/b+/c", {}, "filter \"a/b+/c\" refused: '+' must be a whole level"},
      {"+a", {}, "filter \"+a\" refused: '+' must be a whole level"},
      {"a/\xff", {}, "filter \"a/\xff\" refused: not UTF-8 text"},
      {"1,2,3,4,5,6,7,8", {"1", "2", "3", "4", "5", "6", "7", "8"}, nullptr},
      {"1,2,3,4,5,6,7,8,9",
       {"1", "2", "3", "4", "5", "6", "7", "8"},
       "filter \"9\" refused: more than 8 filters"},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.value);
    LinkOptions o = read(std::string("mqtt_extra_subscriptions=") + c.value + "\n");
    EXPECT_EQ(o.extra_subscriptions, c.taken);
    if (c.logged != nullptr) {
      EXPECT_NE(printed.find(c.logged), std::string::npos) << printed;
    } else {
      EXPECT_EQ(printed.find("refused"), std::string::npos) << printed;
    }
  }
}

// A filter of 128 bytes is taken, one of 129 refused.
TEST_F(LinkSettingsTest, ATopicFilterOfTheLongestLengthIsTakenOneByteMoreIsNot) {
  const std::string longest = "a/" + std::string(126, 'b');
  LinkOptions o = read("mqtt_extra_subscriptions=" + longest + "," + longest + "c\n");
  EXPECT_EQ(o.extra_subscriptions, std::vector<std::string>{longest});
  EXPECT_NE(printed.find("c\" refused: longer than 128 bytes"), std::string::npos) << printed;
  EXPECT_NE(printed.find("1 filter(s) subscribed on every connect: " + longest), std::string::npos);
}

// The start call's reader stores them beside APP_PAR, whose layout does not change.
TEST_F(LinkSettingsTest, TheStartCallStoresThemAndLogsTheOutOfRangeOnes) {
  temp_root.write(kParFile, "FSUID=F1\nmqtt_history_minutes=2000\nmqtt_reconnect_jitter=1\n");
  ::testing::internal::CaptureStdout();
  APP_RUN_PAR_INIT();
  ::testing::internal::GetCapturedStdout();
  LinkOptions o = fsulink::records::link_options();
  EXPECT_EQ(o.history_minutes, 1440u);
  EXPECT_TRUE(o.reconnect_jitter);
  EXPECT_STREQ(APP_PAR.FSUID, "F1");
  EXPECT_NE(temp_root.read("/tmp/mqtt_run.log").find("mqtt_history_minutes=2000 out of range"),
            std::string::npos);
}

// The run-log archives: at most the bound; a count past it is refused whole, with an entry.
TEST_F(LinkSettingsTest, LogArchivesUpToTheBoundAndNoMore) {
  const struct {
    const char* content;
    uint32_t archives;
  } cases[] = {
      {"FSUID=1\n", 1},
      {"mqtt_log_archives=\n", 1},
      {"mqtt_log_archives=24\n", 24},
      {"mqtt_log_archives=200\n", 200},
      {"mqtt_log_archives=201\n", 1},
      {"mqtt_log_archives=999999999999\n", 1},
      {"mqtt_log_archives=0\n", 1},
      {"mqtt_log_archives=-4\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(read(c.content).log_archives, c.archives);
  }
  const std::string log = temp_root.read("/tmp/mqtt_run.log");
  EXPECT_NE(log.find("mqtt_log_archives=201 above 200, refused: 1 kept"), std::string::npos);
  EXPECT_NE(log.find("mqtt_log_archives=0 out of range, 1 used"), std::string::npos);
  EXPECT_EQ(log.find("mqtt_log_archives=200 above"), std::string::npos);
}
