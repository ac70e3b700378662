/*
 * Checks how one value is found by its key in "key=value" text. A single table of syntax cases
 * runs first against find_par on strings and then against read_par on files, so both must agree on
 * the syntax. The file cases add what only a path can bring: creation, the size cap, directories,
 * FIFOs and symlinks. The last cases cover the exported FileReadPar, which returns a pointer into
 * a shared buffer, or null.
 */
#include "config/par_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fsulink.h"
#include "support/temp_root.h"

using fsulink::config::find_par;
using fsulink::config::kParFileMax;
using fsulink::config::kParValueMax;
using fsulink::config::read_par;
using fsulink::testing::TempRootTest;

namespace {

// In value, nullopt means the key was not found, while an empty string means it was found with
// nothing behind the equals sign.
struct SyntaxCase {
  const char* name;
  std::string content;
  std::string key;
  std::optional<std::string> value;
};

// The rows together fix the rule: the first place where the key is directly followed by '=' wins,
// even inside a longer name, so FSUID finds 7 in "XFSUID=7". The value then runs to a line feed,
// carriage return, semicolon, zero byte or the end.
std::vector<SyntaxCase> syntax_cases() {
  using std::nullopt;
  const std::string long_value(3000, 'v');
  // Contents with a zero byte are built with an explicit length; from the bare literal std::string
  // would stop at that byte and the row would test something else.
  return {
      {"only line", "mqtt_port=1883", "mqtt_port", "1883"},
      {"line feed ends the value", "mqtt_port=1883\nFSUID=9\n", "mqtt_port", "1883"},
      {"second line", "mqtt_port=1883\nFSUID=9\n", "FSUID", "9"},
      {"carriage return ends the value", "a=1\r\nb=2\r\n", "a", "1"},
      {"semicolon ends the value", "FSUID=A1;mqtt_user=u", "FSUID", "A1"},
      {"pair behind a semicolon", "FSUID=A1;mqtt_user=u", "mqtt_user", "u"},
      {"value runs to the end of the file", "x=1\nUploadCycleTime=5", "UploadCycleTime", "5"},
      {"nothing behind the equals sign", "mqtt_ip=\nmqtt_port=1", "mqtt_ip", ""},
      {"equals sign at the end of the file", "mqtt_ip=", "mqtt_ip", ""},
      {"key inside a longer name", "XFSUID=7", "FSUID", "7"},
      {"first occurrence wins", "k=1\nk=2\n", "k", "1"},
      {"equals signs inside the value", "k=a=b", "k", "a=b"},
      {"blanks belong to the value", "k= v \n", "k", " v "},
      {"blanks belong to the key", "FSUID = A1", "FSUID", nullopt},
      {"blank key matches as written", "FSUID = A1", "FSUID ", " A1"},
      {"case matters", "fsuid=1", "FSUID", nullopt},
      {"key without equals sign", "FSUID", "FSUID", nullopt},
      {"key at the very end", "x=1\nFSUID", "FSUID", nullopt},
      {"key missing", "a=1", "b", nullopt},
      {"empty content", "", "a", nullopt},
      {"no comments or quotes", "k=\"q\" #c", "k", "\"q\" #c"},
      {"zero byte ends the value", std::string("k=ab\0cd", 7), "k", "ab"},
      {"key behind a zero byte", std::string("a\0k=1", 5), "k", "1"},
      {"value cut to 2040 characters", "k=" + long_value + "\n", "k",
       std::string(kParValueMax, 'v')},
      {"value of exactly 2040 characters", "k=" + std::string(2040, 'w'), "k",
       std::string(2040, 'w')},
  };
}

}  // namespace

TEST(FindPar, FileSyntax) {
  for (const SyntaxCase& c : syntax_cases()) {
    EXPECT_EQ(find_par(c.content, c.key), c.value) << c.name;
  }
}

class ParReaderTest : public TempRootTest {
 protected:
  std::string path(const std::string& name = "/etc/test.set") const { return temp_root.path(name); }
};

TEST_F(ParReaderTest, FileSyntaxThroughTheFile) {
  for (const SyntaxCase& c : syntax_cases()) {
    // The empty content has its own case, EmptyFileGivesNothing.
    if (c.content.empty()) continue;
    temp_root.write("/etc/test.set", c.content);
    EXPECT_EQ(read_par(path(), c.key), c.value) << c.name;
  }
}

TEST_F(ParReaderTest, MissingFileIsCreatedEmptyWithOwnerOnlyMode) {
  EXPECT_EQ(read_par(path(), "FSUID"), std::nullopt);
  struct stat st {};
  ASSERT_EQ(stat(path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
  // Masking with 0777 leaves the permission bits only, without the file type. The owner gets read,
  // write and execute, everyone else nothing.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The second read meets the file the first one made and must give the same answer.
  EXPECT_EQ(read_par(path(), "FSUID"), std::nullopt);
}

TEST_F(ParReaderTest, EmptyFileGivesNothing) {
  temp_root.write("/etc/test.set", "");
  EXPECT_EQ(read_par(path(), "a"), std::nullopt);
}

TEST_F(ParReaderTest, ReadsNoFurtherThanTheSizeCap) {
  // The key lies across the cap: only the bytes before it are read.
  std::string content(kParFileMax - 4, 'x');
  // The filler ends four bytes before the cap, so "k=12" takes the last four bytes and "345" lies
  // behind it. The value therefore ends at the cap and reads "12".
  content += "k=12345";
  content += "\nfar=1\n";
  temp_root.write("/etc/test.set", content);
  EXPECT_EQ(read_par(path(), "k"), "12");
  EXPECT_EQ(read_par(path(), "far"), std::nullopt);
}

TEST_F(ParReaderTest, PathsThatAreNoParameterFileGiveNothing) {
  std::filesystem::create_directories(path("/etc/a_directory"));
  EXPECT_EQ(read_par(path("/etc/a_directory"), "k"), std::nullopt);

  // A FIFO has no content to read and must not stall the reader.
  ASSERT_EQ(mkfifo(path("/tmp/fifo").c_str(), 0600), 0);
  // Nobody opens the other end, so a plain blocking open for reading would hang here.
  EXPECT_EQ(read_par(path("/tmp/fifo"), "out"), std::nullopt);

  // Creation never goes through a dangling symlink.
  ASSERT_EQ(symlink(path("/tmp/elsewhere").c_str(), path("/tmp/dangling").c_str()), 0);
  EXPECT_EQ(read_par(path("/tmp/dangling"), "out"), std::nullopt);
  // The missing value alone would not show whether a file had been created, so the link's target
  // is checked as well.
  EXPECT_FALSE(temp_root.exists("/tmp/elsewhere"));
}

// In contrast to the dangling link above, a link to an existing file is followed.
TEST_F(ParReaderTest, SymlinkedParameterFileIsRead) {
  temp_root.write("/etc/real.set", "FSUID=L1\n");
  ASSERT_EQ(symlink(path("/etc/real.set").c_str(), path().c_str()), 0);
  EXPECT_EQ(read_par(path(), "FSUID"), "L1");
}

TEST_F(ParReaderTest, ExportedReaderSharesOneResultBuffer) {
  temp_root.write("/etc/test.set", "a=first\nb=2nd\nempty=\n");
  char* first = FileReadPar(path().c_str(), "a");
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first, "first");
  char* second = FileReadPar(path().c_str(), "b");
  // Same pointer, new text: a caller that needs the first value after a second call must copy it
  // in time.
  EXPECT_EQ(second, first);
  // Cleared before each value: no tail of the longer earlier value remains.
  EXPECT_STREQ(first, "2nd");
  // "first" is five characters long and "2nd" with its terminator covers four, so without clearing
  // the final 't' would still stand at index 4.
  EXPECT_EQ(std::memcmp(first, "2nd\0\0\0", 6), 0);
  // A key with an empty value gives a pointer to "", a missing key gives null; callers can tell
  // the two apart.
  char* empty = FileReadPar(path().c_str(), "empty");
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  EXPECT_EQ(FileReadPar(path().c_str(), "missing"), nullptr);
}

TEST_F(ParReaderTest, ExportedReaderCutsTo2040AndRefusesNulls) {
  temp_root.write("/etc/test.set", "k=" + std::string(3000, 'v'));
  const char* value = FileReadPar(path().c_str(), "k");
  ASSERT_NE(value, nullptr);
  // The terminator comes on top of these characters, so the buffer needs at least one byte more
  // than kParValueMax.
  EXPECT_EQ(std::strlen(value), kParValueMax);
  EXPECT_EQ(FileReadPar(nullptr, "k"), nullptr);
  EXPECT_EQ(FileReadPar(path().c_str(), nullptr), nullptr);
}

TEST_F(ParReaderTest, ExportedReaderCreatesAMissingFile) {
  EXPECT_EQ(FileReadPar(path("/etc/mqtt_par.set").c_str(), "FSUID"), nullptr);
  EXPECT_TRUE(temp_root.exists("/etc/mqtt_par.set"));
}
