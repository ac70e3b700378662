#include "logging/run_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "fsulink.h"
#include "support/program_output.h"
#include "support/run_log_entries.h"
#include "support/temp_root.h"
#include "support/wall_clock.h"

using fsulink::testing::program_output;
using fsulink::testing::ScopedEnv;
using fsulink::testing::settle_run_log_rotation;
using fsulink::testing::TempRootTest;

namespace {

// Exclusive bound: a file of exactly this size still takes an entry, and only a larger one is
// rotated.
constexpr size_t kLimit = 1048576;
// Counts the whole entry, header included, so a long tag uses up room the message would have had.
constexpr size_t kMaxEntry = 102398;
// Paths as the logging code names them; a direct system or filesystem call needs them passed
// through temp_root.path first.
const std::string kLog = "/tmp/mqtt_run.log";
const std::string kArchive = "/tmp/mqtt_run.zip";

std::string header_at(time_t t, const std::string& tag, int line) {
  tm local{};
  localtime_r(&t, &local);
  char buf[128];
  std::snprintf(buf, sizeof buf, "\n[%04d-%02d-%02d %02d:%02d:%02d %s      %d]",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, tag.c_str(), line);
  return buf;
}

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  // directory_iterator gives no fixed order, and callers compare the whole list.
  std::sort(names.begin(), names.end());
  return names;
}

bool have_unzip() { return program_output({"unzip", "-v"}).has_value(); }

// Names of the archive's members, one a line.
std::string archive_members(const std::string& archive) {
  // The two tools print different listings: -Z1 gives bare names, while zip -sf adds text around
  // them. Callers may therefore count lines only when unzip is there.
  if (have_unzip()) return program_output({"unzip", "-Z1", archive}).value_or("<unreadable>");
  return program_output({"zip", "-sf", archive}).value_or("<unreadable>");
}

class RunLogTest : public TempRootTest {
 protected:
  std::string log() const { return temp_root.read(kLog); }
  // Unpacks to standard output without member names, so the result can be compared byte for byte
  // with a log. Call it only after have_unzip, or it yields the "<unreadable>" marker.
  std::string archive_content() const {
    return program_output({"unzip", "-p", temp_root.path(kArchive)}).value_or("<unreadable>");
  }
  // A fake tool in a directory of its own, for PATH.
  std::string fake_bin(const std::string& name, const std::string& script) const {
    const std::string dir = temp_root.path("/fakebin");
    std::filesystem::create_directories(dir);
    // An empty script leaves the directory as it is, so a tool written by an earlier call in the
    // same test would still be found there.
    if (!script.empty()) {
      temp_root.write("/fakebin/" + name, script);
      chmod((dir + "/" + name).c_str(), 0755);
    }
    return dir;
  }
};

}  // namespace

TEST_F(RunLogTest, EntryIsHeaderThenMessageInTheDefaultDirectory) {
  const time_t before = fsulink::testing::wall_now();
  EXPECT_EQ(SULOG_WRITE("mq pub info", 42, "value=%d %s", 7, "ok"), 1);
  const time_t after = fsulink::testing::wall_now();

  const std::string text = log();
  bool matched = false;
  // The clock may tick between the two readings, so a header for any second from before to after
  // is accepted.
  for (time_t t = before; t <= after; ++t) {
    matched = matched || text == header_at(t, "mq pub info", 42) + "value=7 ok";
  }
  EXPECT_TRUE(matched) << text;
  EXPECT_EQ(fsulink::logging::run_log_path(), temp_root.path(kLog));
}

TEST_F(RunLogTest, EntriesRunTogetherAsLines) {
  SULOG_WRITE("a", 1, "first");
  // An empty message still gets its header; the next entry's newline then follows the bracket
  // directly.
  SULOG_WRITE("b", 2, "%s", "");
  SULOG_WRITE("c", 3, "third");
  const std::regex lines(
      "\n\\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} a      1\\]first"
      "\n\\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} b      2\\]"
      "\n\\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} c      3\\]third");
  EXPECT_TRUE(std::regex_match(log(), lines)) << log();
}

TEST_F(RunLogTest, EntryGoesToStandardOutputAsWritten) {
  ::testing::internal::CaptureStdout();
  SULOG_WRITE("tag", 5, "100%% %s", "done");
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), log());
}

TEST_F(RunLogTest, NewLogFileHasModeOwnerOnly) {
  SULOG_WRITE("t", 1, "x");
  struct stat st {};
  ASSERT_EQ(stat(temp_root.path(kLog).c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(RunLogTest, OverlongMessageOrTagIsCutToTheEntryBound) {
  const std::string big(200000, 'x');
  SULOG_WRITE("t", 1, "%s", big.c_str());
  const std::string one = log();
  EXPECT_EQ(one.size(), kMaxEntry);
  // The cut takes the end of the message, and nothing is appended after it.
  EXPECT_EQ(one.back(), 'x');

  SULOG_WRITE(big.c_str(), 1, "message");
  // Measured as growth of the same file: two full entries make 204796 bytes, well under kLimit, so
  // no rotation disturbs the sum.
  EXPECT_EQ(log().size() - one.size(), kMaxEntry);
}

TEST_F(RunLogTest, InvalidDirectoryIsReplacedByTmp) {
  // In turn: empty, no leading slash, no trailing slash, relative, and 602 characters long.
  const std::vector<std::string> invalid = {"", "tmp/", "/tmp", "relative/dir/",
                                            "/" + std::string(600, 'd') + "/"};
  for (const std::string& dir : invalid) {
    SCOPED_TRACE(dir.substr(0, 20));
    // Otherwise the entry of the previous round would satisfy the search below.
    std::filesystem::remove(temp_root.path(kLog));
    SULOG_set_path(dir.c_str());
    SULOG_WRITE("t", 1, "entry");
    EXPECT_NE(log().find("entry"), std::string::npos);
    EXPECT_EQ(fsulink::logging::run_log_path(), temp_root.path(kLog));
  }
  SULOG_set_path(nullptr);
  EXPECT_EQ(fsulink::logging::run_log_path(), temp_root.path(kLog));
}

TEST_F(RunLogTest, ValidDirectoryHoldsLogAndArchive) {
  std::filesystem::create_directories(temp_root.path("/var/log/fsu"));
  SULOG_set_path("/var/log/fsu/");
  SULOG_WRITE("t", 1, "entry");
  EXPECT_NE(temp_root.read("/var/log/fsu/mqtt_run.log").find("entry"), std::string::npos);
  EXPECT_FALSE(temp_root.exists(kLog));
  EXPECT_EQ(fsulink::logging::run_log_archive_path(), temp_root.path("/var/log/fsu/mqtt_run.zip"));
}

TEST_F(RunLogTest, RotatesOnlyPastTheLimitAndTheTriggeringEntryOpensTheNewFile) {
  // Exactly at the limit, so the first write is appended: 1048576 bytes plus a 31-byte header and
  // 12 of message make 1048619, and the second write finds the file too large.
  temp_root.write(kLog, std::string(kLimit, 'a'));
  SULOG_WRITE("t", 1, "at the limit");
  EXPECT_FALSE(temp_root.exists(kArchive));
  const std::string full = log();
  ASSERT_GT(full.size(), kLimit);

  SULOG_WRITE("t", 2, "first of the new file");
  const std::string fresh = log();
  ASSERT_TRUE(settle_run_log_rotation());
  ASSERT_TRUE(temp_root.exists(kArchive));
  // rfind with position 0 is a starts-with test.
  EXPECT_EQ(fresh.rfind("\n[", 0), 0u);
  EXPECT_NE(fresh.find("first of the new file"), std::string::npos);
  // Neither the header nor the new message contains an 'a', so one found here would come from the
  // old log.
  EXPECT_EQ(fresh.find('a'), std::string::npos);
  if (have_unzip()) {
    EXPECT_EQ(archive_content(), full);
  }
}

TEST_F(RunLogTest, AfterTwoRotationsOneArchiveHoldsTheSecondFullLog) {
  // One byte past the limit makes the very next write rotate.
  temp_root.write(kLog, std::string(kLimit + 1, 'a'));
  SULOG_WRITE("t", 1, "one");
  ASSERT_TRUE(settle_run_log_rotation());
  temp_root.write(kLog, std::string(kLimit + 1, 'b'));
  SULOG_WRITE("t", 2, "two");
  ASSERT_TRUE(settle_run_log_rotation());

  // An exact list, so a temporary or numbered file left by either rotation fails the test.
  EXPECT_EQ(files_in(temp_root.path("/tmp")),
            (std::vector<std::string>{"mqtt_run.log", "mqtt_run.zip"}));
  const std::string members = archive_members(temp_root.path(kArchive));
  EXPECT_NE(members.find("mqtt_run.log"), std::string::npos) << members;
  if (have_unzip()) {
    EXPECT_EQ(std::count(members.begin(), members.end(), '\n'), 1) << members;
    EXPECT_EQ(archive_content(), std::string(kLimit + 1, 'b'));
  }
}

TEST_F(RunLogTest, MissingOrFailingZipKeepsThePreviousArchive) {
  struct Case {
    const char* name;
    std::string script;  // empty: no zip on PATH at all
  };
  // The missing case must come first, since fake_bin keeps a script once written. The failing
  // script leaves junk in its third argument and exits with 12; that partial output may neither
  // replace the archive nor stay in the directory.
  const std::vector<Case> cases = {
      {"missing", ""},
      {"failing", "#!/bin/sh\nprintf partial > \"$3\"\nexit 12\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_root.write(kArchive, "previous archive");
    // Capital F occurs in neither new entry ("after failing zip" has only small ones), so it marks
    // old content.
    temp_root.write(kLog, std::string(kLimit + 1, 'F'));
    {
      ScopedEnv path("PATH", fake_bin("zip", c.script));
      ::testing::internal::CaptureStderr();
      EXPECT_EQ(SULOG_WRITE("t", 1, "after %s zip", c.name), 1);
      // Waits while PATH is still replaced and standard error still captured, so that the failure
      // message lands in the capture.
      EXPECT_TRUE(settle_run_log_rotation());
      EXPECT_NE(::testing::internal::GetCapturedStderr().find("previous archive kept"),
                std::string::npos);
    }
    EXPECT_EQ(temp_root.read(kArchive), "previous archive");
    EXPECT_EQ(files_in(temp_root.path("/tmp")),
              (std::vector<std::string>{"mqtt_run.log", "mqtt_run.zip"}));
    // The full log still goes, so the log directory stays bounded.
    EXPECT_EQ(log().find('F'), std::string::npos);
    EXPECT_NE(log().find("after " + std::string(c.name) + " zip"), std::string::npos);
  }
}

TEST_F(RunLogTest, PlantedSymlinkAtTheLogPathIsNotFollowed) {
  struct Case {
    const char* name;
    std::string target_content;
  };
  // The large target would be archived if the size check or zip followed the link.
  const std::vector<Case> cases = {{"small", "keep"},
                                   {"past the limit", std::string(kLimit + 10, 'k')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_root.write("/tmp/target", c.target_content);
    // Removes the link of the previous round, not its target; symlink fails if the name already
    // exists.
    std::filesystem::remove(temp_root.path(kLog));
    ASSERT_EQ(symlink(temp_root.path("/tmp/target").c_str(), temp_root.path(kLog).c_str()), 0);
    ::testing::internal::CaptureStderr();
    // The caller gets 1 although the entry does not reach the target.
    EXPECT_EQ(SULOG_WRITE("t", 1, "redirected?"), 1);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(temp_root.read("/tmp/target"), c.target_content);
    EXPECT_FALSE(temp_root.exists(kArchive));
    // The link is left in place, not replaced by a regular file.
    EXPECT_TRUE(std::filesystem::is_symlink(temp_root.path(kLog)));
  }
}

TEST_F(RunLogTest, ReturnsOneWhenTheFileCannotBeCreated) {
  SULOG_set_path("/no/such/dir/");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(SULOG_WRITE("t", 1, "lost for the file"), 1);
  std::fflush(stdout);
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The error text has to begin with "open", the call that failed.
  EXPECT_EQ(err.rfind("open", 0), 0u) << err;
  EXPECT_NE(out.find("lost for the file"), std::string::npos);
  // Missing parent directories are not created for the log.
  EXPECT_FALSE(temp_root.exists("/no/such/dir/mqtt_run.log"));
}

TEST_F(RunLogTest, ALogDeletedOrMovedAwayIsBegunAnewWithoutLosingEntries) {
  struct Case {
    const char* name;
    bool moved;
  };
  const Case cases[] = {{"deleted", false}, {"moved away", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(temp_root.path("/tmp/moved.log"));
    SULOG_WRITE("t", 1, "before");
    if (c.moved) {
      ASSERT_EQ(::rename(temp_root.path(kLog).c_str(), temp_root.path("/tmp/moved.log").c_str()),
                0);
    } else {
      ASSERT_EQ(::unlink(temp_root.path(kLog).c_str()), 0);
    }
    // A moved log may take the entries of the second it was moved in; then a new one begins.
    int written = 0;
    for (int i = 0; i < 2000 && !temp_root.exists(kLog); ++i) {
      SULOG_WRITE("t", 1, "<after-%d>", written++);
      if (!temp_root.exists(kLog)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(temp_root.exists(kLog));
    const std::string all = temp_root.read("/tmp/moved.log") + log();
    for (int i = 0; i < written; ++i) {
      EXPECT_NE(all.find("<after-" + std::to_string(i) + ">"), std::string::npos) << i;
    }
    if (!c.moved) {
      EXPECT_EQ(written, 1);
    }
    std::filesystem::remove(temp_root.path(kLog));
  }
}

TEST_F(RunLogTest, EntriesWrittenTogetherAreCheckedOneByOneAgainstTheLimit) {
  // Ten bytes short of the limit: the first entry adds 60 and brings the file to 1048626, so the
  // second one rotates it. A single size check for the whole batch would put all three in the old
  // file.
  temp_root.write(kLog, std::string(kLimit - 10, 'a'));
  // The third view spans 16 bytes with a NUL after "third"; the message ends at that NUL despite
  // the longer length.
  const fsulink::logging::RunLogText entries[] = {
      {"t", 1, "first, still in the full file"},
      {"t", 2, "second, opens the new file"},
      {"t", 3, std::string_view("third\0not logged", 16)},
  };
  fsulink::logging::write_run_log_entries(entries, 3);
  ASSERT_TRUE(settle_run_log_rotation());
  const std::string fresh = log();
  EXPECT_EQ(fresh.rfind("\n[", 0), 0u);
  EXPECT_EQ(fresh.find("first"), std::string::npos);
  EXPECT_LT(fresh.find("2]second, opens the new file"), fresh.find("3]third\n["));
  EXPECT_EQ(fresh.find("not logged"), std::string::npos);
  if (have_unzip()) {
    const std::string archived = archive_content();
    // The archive keeps the planted bytes and the first entry behind them, but nothing of the
    // second.
    EXPECT_EQ(archived.substr(0, kLimit - 10), std::string(kLimit - 10, 'a'));
    EXPECT_NE(archived.find("1]first, still in the full file"), std::string::npos);
    EXPECT_EQ(archived.find("second"), std::string::npos);
  }
}
