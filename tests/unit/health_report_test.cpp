/*
 * Checks the health report as JSON text, as the exported C call and as a file under a temporary
 * root. The counters are process-wide state: the tests bump them through `count` and `set_gauge`,
 * then parse the report back with json-c and read single members. The file tests pass the time in
 * by hand, so the once-a-minute schedule is checked without waiting, and they tell one write from
 * the next by the "time" member.
 */
#include "mqtt/health_report.h"

#include <gtest/gtest.h>
#include <json-c/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "fsulink.h"
#include "platform/files.h"
#include "platform/rate_limit.h"
#include "records/health_counters.h"
#include "support/temp_root.h"

using fsulink::mqtt::health_json;
using fsulink::mqtt::HealthFileSchedule;
using fsulink::records::Health;

namespace {

// Dropping the one reference from the parse frees the whole tree, so members looked up in it must
// not be released on their own or used after it.
struct JsonDelete {
  void operator()(json_object* o) const { json_object_put(o); }
};
using Json = std::unique_ptr<json_object, JsonDelete>;

// Text that does not parse gives a null pointer, which the callers holding a report assert on
// first.
Json parse(const std::string& text) { return Json(json_tokener_parse(text.c_str())); }

// The -1 returned on failure is also a valid value, as for last_connect_rc below, so it is the
// recorded failure that tells a missing member from a real -1.
int64_t member(json_object* o, const char* name) {
  json_object* m = nullptr;
  if (!json_object_object_get_ex(o, name, &m) || !json_object_is_type(m, json_type_int)) {
    ADD_FAILURE() << "no integer member " << name;
    return -1;
  }
  return json_object_get_int64(m);
}

}  // namespace

TEST(HealthReport, OneObjectWithAVersionAndEveryCounter) {
  fsulink::records::count(Health::uploads, 3);
  fsulink::records::count(Health::bytes_published, int64_t{5} << 32);  // past 32 bits
  fsulink::records::set_gauge(Health::last_connect_rc, -1);
  fsulink::records::set_gauge(Health::downlink_queue_depth, 7);
  // A gauge keeps its last value and does not add up: 7 and then 2 must read as 2.
  fsulink::records::set_gauge(Health::downlink_queue_depth, 2);
  Json report = parse(health_json(fsulink::records::health_values(), 1700000123));
  ASSERT_TRUE(report);
  ASSERT_TRUE(json_object_is_type(report.get(), json_type_object));
  EXPECT_EQ(member(report.get(), "version"), 1);
  EXPECT_EQ(member(report.get(), "time"), 1700000123);
  json_object* library_version = nullptr;
  ASSERT_TRUE(json_object_object_get_ex(report.get(), "library_version", &library_version));
  EXPECT_STREQ(json_object_get_string(library_version), SU_Version());
  EXPECT_EQ(member(report.get(), "uploads"), 3);
  EXPECT_EQ(member(report.get(), "bytes_published"), int64_t{5} << 32);
  EXPECT_EQ(member(report.get(), "last_connect_rc"), -1);
  EXPECT_EQ(member(report.get(), "downlink_queue_depth"), 2);
  // A counter nobody touched is still reported, as 0. This needs a process in which no connect has
  // been counted yet.
  EXPECT_EQ(member(report.get(), "connects"), 0);
  // version, time, library_version and one member per counter, each once.
  EXPECT_EQ(json_object_object_length(report.get()),
            static_cast<int>(fsulink::records::kHealthItems) + 3);
}

// The host's call follows the status line's contract: what fits, always terminated.
TEST(HealthReport, ExportedCallCopiesWhatFitsAndTerminates) {
  fsulink::records::count(Health::connects);
  char big[2048];
  std::memset(big, 'x', sizeof big);
  EXPECT_EQ(SU_MQTT_HEALTH_JSON(big, sizeof big), 0);
  Json report = parse(big);
  ASSERT_TRUE(report);
  EXPECT_EQ(member(report.get(), "connects"), 1);

  char small[12];
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(SU_MQTT_HEALTH_JSON(small, sizeof small), 0);
  // 12 bytes hold the first 11 characters of the report and the terminator.
  EXPECT_EQ(std::string(small), std::string(big).substr(0, sizeof small - 1));
  // Room for the terminator alone gives an empty string, still with result 0.
  EXPECT_EQ(SU_MQTT_HEALTH_JSON(small, 1), 0);
  EXPECT_EQ(small[0], '\0');
  EXPECT_EQ(SU_MQTT_HEALTH_JSON(nullptr, 10), 0);
  EXPECT_EQ(SU_MQTT_HEALTH_JSON(small, 0), 0);
}

class HealthFileTest : public fsulink::testing::TempRootTest {};

TEST_F(HealthFileTest, WrittenAtOnceThenOncePerMinute) {
  HealthFileSchedule schedule;
  schedule.step(1000, 100);
  ASSERT_TRUE(temp_root.exists(fsulink::mqtt::kHealthFile));
  EXPECT_EQ(member(parse(temp_root.read(fsulink::mqtt::kHealthFile)).get(), "time"), 100);
  // The first argument is in milliseconds: 59999 after the first write nothing changes, at 60000
  // the file is rewritten.
  schedule.step(60999, 159);
  EXPECT_EQ(member(parse(temp_root.read(fsulink::mqtt::kHealthFile)).get(), "time"), 100);
  schedule.step(61000, 160);
  EXPECT_EQ(member(parse(temp_root.read(fsulink::mqtt::kHealthFile)).get(), "time"), 160);
  EXPECT_FALSE(temp_root.exists(std::string(fsulink::mqtt::kHealthFile) + ".tmp"));
}

// Links planted at the file or at its temporary name are replaced, never written through.
TEST_F(HealthFileTest, PlantedLinksAreReplacedNotFollowed) {
  const std::string file = temp_root.path(fsulink::mqtt::kHealthFile);
  temp_root.write("/tmp/victim", "keep");
  ASSERT_EQ(symlink(temp_root.path("/tmp/victim").c_str(), file.c_str()), 0);
  ASSERT_EQ(symlink(temp_root.path("/tmp/victim").c_str(), (file + ".tmp").c_str()), 0);
  EXPECT_TRUE(fsulink::mqtt::write_health_file(42));
  EXPECT_EQ(temp_root.read("/tmp/victim"), "keep");
  // lstat looks at the name itself, so a link still in place would fail the check.
  struct stat st {};
  ASSERT_EQ(lstat(file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(member(parse(temp_root.read(fsulink::mqtt::kHealthFile)).get(), "time"), 42);
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A directory at the file or at its temporary name fails the write, leaves nothing of
// its own behind, and is reported in the run log once a minute, not at every write.
TEST_F(HealthFileTest, ADirectoryInTheWayFailsAndIsReportedOnceAMinute) {
  const std::string file = temp_root.path(fsulink::mqtt::kHealthFile);
  // One pass blocks the final name, the other the temporary one.
  for (const std::string& dir : {file, file + ".tmp"}) {
    SCOPED_TRACE(dir);
    ++fsulink::platform::g_rate_limit_epoch;  // as at a fresh load of the library
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    EXPECT_FALSE(fsulink::mqtt::write_health_file(42));
    EXPECT_FALSE(fsulink::mqtt::write_health_file(43));
    const std::string entry = file + " not written: " + dir + " is a directory";
    EXPECT_EQ(occurrences(temp_root.read("/tmp/mqtt_run.log"), entry), 1u);
    struct stat st {};
    // Each name must be either absent or the planted directory; a leftover regular file fails.
    EXPECT_TRUE(lstat(file.c_str(), &st) != 0 || S_ISDIR(st.st_mode));
    EXPECT_TRUE(lstat((file + ".tmp").c_str(), &st) != 0 || S_ISDIR(st.st_mode));
    // rmdir takes only an empty directory, so this also shows that nothing was put inside it.
    ASSERT_EQ(rmdir(dir.c_str()), 0);
  }
  EXPECT_TRUE(fsulink::mqtt::write_health_file(44));
  EXPECT_EQ(member(parse(temp_root.read(fsulink::mqtt::kHealthFile)).get(), "time"), 44);
}
