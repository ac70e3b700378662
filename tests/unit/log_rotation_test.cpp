// Rotation of the run log: no caller waits for zip, no entry is lost, and the archive is
// judged by itself when zip's exit status is not the plug-in's to see.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fsulink.h"
#include "logging/run_log.h"
#include "records/link_options.h"
#include "support/program_output.h"
#include "support/run_log_entries.h"
#include "support/temp_root.h"

using fsulink::logging::run_log_rotation_pending;
using fsulink::testing::find_on_path;
using fsulink::testing::program_output;
using fsulink::testing::run_log_entries;
using fsulink::testing::ScopedEnv;
using fsulink::testing::settle_run_log_rotation;
using fsulink::testing::TempRootTest;

namespace {

constexpr long kLimit = 1048576;
const std::string kLog = "/tmp/mqtt_run.log";
const std::string kArchive = "/tmp/mqtt_run.zip";
constexpr char kFillTag[] = "fill";

bool have_unzip() { return program_output({"unzip", "-v"}).has_value(); }

long size_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

bool wait_until_exists(const std::string& path, std::chrono::seconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (::access(path.c_str(), F_OK) != 0) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string seq_text(int seq) {
  char text[32];
  std::snprintf(text, sizeof text, "seq=%06d;", seq);
  return text;
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Standard output to /dev/null for a while: every entry goes there too, a MiB of them.
class QuietStdout {
 public:
  QuietStdout() : saved_(::dup(1)) {
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_;
};

class LogRotationTest : public TempRootTest {
 protected:
  void SetUp() override {
    real_zip_ = find_on_path("zip");
    if (real_zip_.empty() || !have_unzip()) GTEST_SKIP() << "zip and unzip are needed";
  }
  void TearDown() override {
    ::signal(SIGCHLD, SIG_DFL);
    fsulink::records::store_link_options({});
  }

  // Puts a zip first on PATH that runs body; REAL in body stands for the real zip. zip
  // is run as "zip -q -y <archive> <member>" in its working directory.
  void use_zip(std::string body) {
    for (size_t at = body.find("REAL"); at != std::string::npos; at = body.find("REAL", at)) {
      body.replace(at, 4, "'" + real_zip_ + "'");
    }
    const std::string dir = temp_root.path("/fakebin");
    std::filesystem::create_directories(dir);
    temp_root.write("/fakebin/zip", "#!/bin/sh\n" + body + "\n");
    ::chmod((dir + "/zip").c_str(), 0755);
    path_.emplace("PATH", dir + ":" + std::getenv("PATH"));
  }

  // A zip that says it has begun, then holds until released (30 s at most) and runs the
  // real one.
  void use_held_zip() {
    use_zip(": > '" + started() + "'\nn=0\nwhile [ ! -e '" + release() +
            "' ] && [ $n -lt 600 ]; do sleep 0.05; n=$((n+1)); done\nexec REAL \"$@\"");
  }
  std::string started() const { return temp_root.path("/zip_started"); }
  std::string release() const { return temp_root.path("/zip_release"); }

  // Numbered entries until the log is past size (the limit by default); the next entry
  // rotates.
  void fill_past_limit(long size = kLimit) {
    const std::string pad(900, '.');
    QuietStdout quiet;
    while (size_of(temp_root.path(kLog)) <= size) numbered_entry(pad);
  }
  void numbered_entry(const std::string& pad = "") {
    SULOG_WRITE(kFillTag, 1, "%s%s", seq_text(next_seq_++).c_str(), pad.c_str());
  }

  std::string archive_text(const std::string& archive = kArchive) const {
    return program_output({"unzip", "-p", temp_root.path(archive)}).value_or("<unreadable>");
  }
  // A log marked as the rotation's number, filled and rotated.
  void rotate_marked(int number) {
    SULOG_WRITE(kFillTag, 1, "rotation=%d;", number);
    fill_past_limit();
    numbered_entry();
  }
  // The number of the rotation whose log the archive holds; 0 when there is none.
  int archive_number(const std::string& archive) const {
    if (!temp_root.exists(archive)) return 0;
    const std::string text = archive_text(archive);
    const size_t at = text.find("rotation=");
    return at == std::string::npos ? -1 : std::stoi(text.substr(at + 9));
  }

  int next_seq_ = 0;

 private:
  std::string real_zip_;
  std::optional<ScopedEnv> path_;
};

}  // namespace

class RotationUnderSigchld : public LogRotationTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RotationUnderSigchld, CallersDuringTheRotationReturnAtOnceAndNoEntryIsLost) {
  const bool ignored = GetParam();
  if (ignored) ::signal(SIGCHLD, SIG_IGN);
  use_held_zip();
  fill_past_limit();
  numbered_entry();  // crosses the limit: the full log goes aside and zip starts
  ASSERT_TRUE(wait_until_exists(started(), std::chrono::seconds(20)));

  // zip is held: a caller that waited for it would not come back before the release.
  auto others = std::async(std::launch::async, [this] {
    SU_UPDATE_SIGNAL_INFO("dev-1", "sig-1", SIG_TYPE_FLOAT, SIG_KIND_DEC3, "21.5");
    numbered_entry();
  });
  ASSERT_EQ(others.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(run_log_rotation_pending());
  EXPECT_FALSE(temp_root.exists(kArchive));
  // The new log began at once: the entry that crossed the limit, then the other thread's.
  const std::vector<fsulink::testing::RunLogEntry> fresh = run_log_entries();
  ASSERT_EQ(fresh.size(), 2u);
  EXPECT_EQ(fresh[0].text, seq_text(next_seq_ - 2));
  EXPECT_EQ(fresh[1].text, seq_text(next_seq_ - 1));

  temp_root.write("/zip_release", "");
  ASSERT_TRUE(settle_run_log_rotation());
  ::signal(SIGCHLD, SIG_DFL);

  ASSERT_TRUE(temp_root.exists(kArchive));
  EXPECT_FALSE(temp_root.exists("/tmp/mqtt_run.rotate"));
  // The member keeps the name that zip has always given it: the log's own path.
  EXPECT_EQ(program_output({"unzip", "-Z1", temp_root.path(kArchive)}).value_or(""),
            temp_root.path(kLog).substr(1) + "\n");
  const std::string all = archive_text() + temp_root.read(kLog);
  for (int seq = 0; seq < next_seq_; ++seq) ASSERT_EQ(occurrences(all, seq_text(seq)), 1u) << seq;
}

INSTANTIATE_TEST_SUITE_P(Sigchld, RotationUnderSigchld, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "Ignored" : "Default";
                         });

TEST_F(LogRotationTest, WithSigchldIgnoredTheArchiveItselfDecides) {
  struct Case {
    const char* name;
    const char* zip;
    bool replaced;
  };
  const std::vector<Case> cases = {
      {"complete", "exec REAL \"$@\"", true},
      {"cut short", "REAL \"$@\" && head -c 300 \"$3\" > \"$3.cut\" && mv \"$3.cut\" \"$3\"",
       false},
      {"empty", ": > \"$3\"", false},
      {"nothing written", "exit 0", false},
  };
  ::signal(SIGCHLD, SIG_IGN);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    use_zip(c.zip);
    temp_root.write(kArchive, "previous archive");
    temp_root.write(kLog, std::string(kLimit + 1, 'F'));
    ::testing::internal::CaptureStderr();
    SULOG_WRITE("t", 1, "opens the new log");
    ASSERT_TRUE(settle_run_log_rotation());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("previous archive kept") != std::string::npos, !c.replaced) << err;
    if (c.replaced) {
      EXPECT_EQ(archive_text(), std::string(kLimit + 1, 'F'));
    } else {
      EXPECT_EQ(temp_root.read(kArchive), "previous archive");
    }
    EXPECT_FALSE(temp_root.exists("/tmp/mqtt_run.rotate"));
    EXPECT_EQ(temp_root.read(kLog).find('F'), std::string::npos);
  }
}

TEST_F(LogRotationTest, LeftoverWorkingDirectoryGoesAndAPlantedOneIsLeftAlone) {
  use_zip("exec REAL \"$@\"");
  // A run cut short by a restart of the host left its directory behind.
  std::filesystem::create_directories(temp_root.path("/tmp/mqtt_run.rotate/tmp"));
  temp_root.write("/tmp/mqtt_run.rotate/tmp/old", "left over");
  temp_root.write(kLog, std::string(kLimit + 1, 'a'));
  SULOG_WRITE("t", 1, "one");
  ASSERT_TRUE(settle_run_log_rotation());
  EXPECT_EQ(archive_text(), std::string(kLimit + 1, 'a'));
  EXPECT_FALSE(temp_root.exists("/tmp/mqtt_run.rotate"));

  // Someone else's link at the name: neither followed nor removed.
  std::filesystem::create_directories(temp_root.path("/tmp/victim"));
  temp_root.write("/tmp/victim/keep", "keep");
  ASSERT_EQ(::symlink(temp_root.path("/tmp/victim").c_str(),
                      temp_root.path("/tmp/mqtt_run.rotate").c_str()),
            0);
  temp_root.write(kLog, std::string(kLimit + 1, 'b'));
  SULOG_WRITE("t", 2, "two");
  ASSERT_TRUE(settle_run_log_rotation());
  EXPECT_EQ(archive_text(), std::string(kLimit + 1, 'b'));
  EXPECT_TRUE(std::filesystem::is_symlink(temp_root.path("/tmp/mqtt_run.rotate")));
  EXPECT_EQ(temp_root.read("/tmp/victim/keep"), "keep");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(temp_root.path("/tmp"))) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"mqtt_run.log", "mqtt_run.rotate", "mqtt_run.zip",
                                             "victim"}));
}

TEST_F(LogRotationTest, TheNextRotationWaitsForThePreviousOnlyOnceTheLogHasDoubled) {
  use_held_zip();
  fill_past_limit();
  numbered_entry();  // the first rotation: zip is held
  ASSERT_TRUE(wait_until_exists(started(), std::chrono::seconds(20)));
  // Meanwhile the new log fills past the limit and on: entries still go in at once.
  fill_past_limit(2 * kLimit);
  EXPECT_TRUE(run_log_rotation_pending());
  EXPECT_FALSE(temp_root.exists(kArchive));

  // Past twice the limit the next entry waits for the first archive.
  auto waiting = std::async(std::launch::async, [this] { numbered_entry(); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  temp_root.write("/zip_release", "");
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  ASSERT_TRUE(temp_root.exists(kArchive));
  const std::string first = archive_text();
  EXPECT_TRUE(run_log_rotation_pending());  // the second rotation has begun

  ASSERT_TRUE(settle_run_log_rotation());
  const std::string all = first + archive_text() + temp_root.read(kLog);
  for (int seq = 0; seq < next_seq_; ++seq) ASSERT_EQ(occurrences(all, seq_text(seq)), 1u) << seq;
}

// With more archives kept, each complete archive moves the older ones one place: newest
// "mqtt_run.zip", then "mqtt_run.1.zip", ...; at the count the oldest goes. A zip that is
// still running, or one that fails, moves nothing.
TEST_F(LogRotationTest, ArchiveGenerationsShiftOnlyForACompleteArchive) {
  fsulink::records::LinkOptions options;
  options.log_archives = 3;
  fsulink::records::store_link_options(options);
  use_zip("sleep 0.2\nexec REAL \"$@\"");  // slow, as on the unit
  for (int r = 1; r <= 4; ++r) {
    rotate_marked(r);
    ASSERT_TRUE(settle_run_log_rotation());
  }
  const std::string older1 = "/tmp/mqtt_run.1.zip";
  const std::string older2 = "/tmp/mqtt_run.2.zip";
  EXPECT_EQ(archive_number(kArchive), 4);
  EXPECT_EQ(archive_number(older1), 3);
  EXPECT_EQ(archive_number(older2), 2);
  EXPECT_FALSE(temp_root.exists("/tmp/mqtt_run.3.zip"));

  use_held_zip();
  rotate_marked(5);
  ASSERT_TRUE(wait_until_exists(started(), std::chrono::seconds(20)));
  EXPECT_EQ(archive_number(kArchive), 4);  // nothing moves while zip runs
  EXPECT_EQ(archive_number(older2), 2);
  temp_root.write("/zip_release", "");
  ASSERT_TRUE(settle_run_log_rotation());
  EXPECT_EQ(archive_number(kArchive), 5);
  EXPECT_EQ(archive_number(older1), 4);
  EXPECT_EQ(archive_number(older2), 3);
  EXPECT_FALSE(temp_root.exists("/tmp/mqtt_run.3.zip"));

  use_zip("exit 12");
  rotate_marked(6);
  ASSERT_TRUE(settle_run_log_rotation());
  EXPECT_EQ(archive_number(kArchive), 5);
  EXPECT_EQ(archive_number(older1), 4);
  EXPECT_EQ(archive_number(older2), 3);
}
