#include "mqtt/history_dir.h"

#include <gmock/gmock.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "mqtt/history_file.h"
#include "platform/rate_limit.h"
#include "support/child_process.h"
#include "support/run_log_entries.h"
#include "support/temp_root.h"

using fsulink::mqtt::HistoryDir;
using fsulink::mqtt::kHistoryFrameCharge;
using fsulink::mqtt::StoredSnapshot;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

constexpr int64_t kT0 = 1700000000;
constexpr char kTag[] = "mqtt history";
constexpr int64_t kDay = 86400;
constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The names in a directory, sorted.
std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The run-log texts of the store's entries that hold the piece of text.
std::vector<std::string> entries_with(const std::string& piece) {
  std::vector<std::string> texts;
  for (const auto& e : fsulink::testing::run_log_entries(kTag)) {
    if (e.text.find(piece) != std::string::npos) texts.push_back(e.text);
  }
  return texts;
}

// Frames of every byte value, a zero byte in each, and of the given sizes.
std::vector<std::string> frames_of(int64_t taken_sec, std::vector<size_t> sizes = {40, 0, 300}) {
  std::vector<std::string> frames;
  for (size_t i = 0; i < sizes.size(); ++i) {
    std::string f(sizes[i], '\0');
    for (size_t j = 0; j < f.size(); ++j) {
      f[j] = static_cast<char>((j * 7 + i + static_cast<size_t>(taken_sec)) & 0xff);
    }
    if (!f.empty()) f[f.size() / 2] = '\0';
    frames.push_back(std::move(f));
  }
  return frames;
}

std::vector<int64_t> times_of(const std::vector<StoredSnapshot>& snapshots) {
  std::vector<int64_t> times;
  for (const StoredSnapshot& s : snapshots) times.push_back(s.taken_sec);
  return times;
}

// A fresh directory at path, opened.
HistoryDir open_new(const std::string& path) {
  std::filesystem::create_directories(path);
  std::optional<HistoryDir> dir = HistoryDir::open(path);
  if (!dir) throw std::runtime_error("open refused " + path);
  return std::move(*dir);
}

std::string write(HistoryDir& dir, int64_t taken_sec) {
  std::optional<std::string> name = dir.write(taken_sec, frames_of(taken_sec));
  if (!name) throw std::runtime_error("write failed");
  return *name;
}

class HistoryDirTest : public fsulink::testing::TempRootTest {
 protected:
  HistoryDir make_dir() { return open_new(temp_root.root() + "/history"); }
};

}  // namespace

TEST(HistoryFileName, SortsAsTheTakenOrderAndParsesBackOnlyWhenItIsTheStoresOwn) {
  EXPECT_EQ(fsulink::mqtt::history_file_name(0, 0), "snap-00000000000000000000-00000000.fsh");
  EXPECT_EQ(fsulink::mqtt::history_file_name(kT0, 0xabcdef01),
            "snap-00000000001700000000-abcdef01.fsh");
  EXPECT_LT(fsulink::mqtt::history_file_name(999, 0xffffffff),
            fsulink::mqtt::history_file_name(1000, 0));
  struct Case {
    std::string name;
    std::optional<int64_t> taken_sec;
    bool temporary;
  };
  const int64_t kMax = std::numeric_limits<int64_t>::max();
  const Case cases[] = {
      {"snap-00000000001700000000-abcdef01.fsh", kT0, false},
      {"snap-00000000001700000000-abcdef01.fsh.tmp", kT0, true},
      {fsulink::mqtt::history_file_name(kMax, 7), kMax, false},
      {"snap-09223372036854775808-00000000.fsh", std::nullopt, false},
      {"snap-99999999999999999999-00000000.fsh", std::nullopt, false},
      {"snap-0000000000170000000-abcdef01.fsh", std::nullopt, false},
      {"snap-00000000001700000000-abcdef0.fsh", std::nullopt, false},
      {"snap-00000000001700000000-ABCDEF01.fsh", std::nullopt, false},
      {"snap-0000000000170000000x-abcdef01.fsh", std::nullopt, false},
      {"snap-00000000001700000000_abcdef01.fsh", std::nullopt, false},
      {"snap-00000000001700000000-abcdef01.fsh.tmp.tmp", std::nullopt, false},
      {"snap-00000000001700000000-abcdef01.fs", std::nullopt, false},
      {"Snap-00000000001700000000-abcdef01.fsh", std::nullopt, false},
      {"notes.txt", std::nullopt, false},
      {"..", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = fsulink::mqtt::parse_history_file_name(c.name);
    ASSERT_EQ(parsed.has_value(), c.taken_sec.has_value());
    if (!parsed) continue;
    EXPECT_EQ(parsed->taken_sec, *c.taken_sec);
    EXPECT_EQ(parsed->temporary, c.temporary);
  }
}

// Frames come back byte for byte (zero bytes, an empty frame, a snapshot of no frames, a
// large one); each file is the store's own, mode 0600, with nothing left aside.
TEST_F(HistoryDirTest, SnapshotsComeBackByteForByte) {
  HistoryDir dir = make_dir();
  const std::vector<std::vector<std::string>> written = {
      frames_of(kT0),
      {std::string("\0", 1)},
      {},
      frames_of(kT0 + 3, {200000, 1, 65536}),
  };
  std::vector<std::string> names;
  for (size_t i = 0; i < written.size(); ++i) {
    std::optional<std::string> name = dir.write(kT0 + static_cast<int64_t>(i), written[i]);
    ASSERT_TRUE(name);
    struct stat st {};
    ASSERT_EQ(::lstat((dir.path() + "/" + *name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    names.push_back(*name);
  }
  EXPECT_EQ(listing(dir.path()), names);
  std::vector<StoredSnapshot> loaded = dir.load(kT0 + 10, kDay, kNoLimit);
  ASSERT_EQ(loaded.size(), written.size());
  for (size_t i = 0; i < written.size(); ++i) {
    EXPECT_EQ(loaded[i].taken_sec, kT0 + static_cast<int64_t>(i));
    EXPECT_EQ(loaded[i].frames, written[i]);
    EXPECT_EQ(loaded[i].name, names[i]);
  }
  EXPECT_THAT(entries_with(""), ElementsAre(HasSubstr("4 stored snapshot(s) taken back from")));
  // Loading takes nothing away: a snapshot goes only once it is delivered.
  EXPECT_EQ(dir.load(kT0 + 10, kDay, kNoLimit).size(), written.size());
  for (const std::string& name : names) dir.remove(name);
  EXPECT_TRUE(listing(dir.path()).empty());
}

// In taken order whatever the order of writing; two of one second by their names.
TEST_F(HistoryDirTest, LoadGivesTheTakenOrder) {
  HistoryDir dir = make_dir();
  std::vector<std::string> same_second;
  for (int64_t t : {kT0 + 300, kT0 + 100, kT0 + 200, kT0 + 100, kT0 + 5}) {
    const std::string name = write(dir, t);
    if (t == kT0 + 100) same_second.push_back(name);
  }
  std::sort(same_second.begin(), same_second.end());
  std::vector<StoredSnapshot> loaded = dir.load(kT0 + 400, kDay, kNoLimit);
  EXPECT_THAT(times_of(loaded), ElementsAre(kT0 + 5, kT0 + 100, kT0 + 100, kT0 + 200, kT0 + 300));
  ASSERT_EQ(loaded.size(), 5u);
  EXPECT_EQ(loaded[1].name, same_second[0]);
  EXPECT_EQ(loaded[2].name, same_second[1]);
  for (const StoredSnapshot& s : loaded) EXPECT_EQ(s.frames, frames_of(s.taken_sec));
}

// Handed over one at a time, oldest first, each file against the budget on its own: all
// of them come, however many together would pass it; one larger alone is left out.
TEST_F(HistoryDirTest, LoadEachHandsOverOneAtATimeOldestFirst) {
  HistoryDir dir = make_dir();
  for (int64_t t : {kT0 + 30, kT0 + 10, kT0 + 20}) write(dir, t);
  std::vector<int64_t> order;
  size_t largest = 0;
  const size_t handed = dir.load_each(kT0 + 40, kDay, kNoLimit, [&](StoredSnapshot s) {
    order.push_back(s.taken_sec);
    size_t bytes = 0;
    for (const std::string& f : s.frames) bytes += f.size();
    largest = std::max(largest, bytes);
  });
  EXPECT_EQ(handed, 3u);
  EXPECT_THAT(order, ElementsAre(kT0 + 10, kT0 + 20, kT0 + 30));
  // A budget that holds one file alone, not the three together, still hands all three.
  order.clear();
  dir.load_each(kT0 + 40, kDay, largest + 4096,
                [&](StoredSnapshot s) { order.push_back(s.taken_sec); });
  EXPECT_THAT(order, ElementsAre(kT0 + 10, kT0 + 20, kT0 + 30));
}

// Kept when taken at most the age before now (at the bound included), like the store;
// older files are removed with one entry for them all.
TEST_F(HistoryDirTest, SnapshotsOlderThanTheAgeAreRemoved) {
  HistoryDir dir = make_dir();
  const int64_t now = kT0 + 10000;
  const int64_t age = 600;
  const std::string gone_1 = write(dir, now - age - 100);
  const std::string gone_2 = write(dir, now - age - 1);
  for (int64_t t : {now - age, now - age + 1, now, now + 50}) write(dir, t);
  std::vector<StoredSnapshot> loaded = dir.load(now, age, kNoLimit);
  EXPECT_THAT(times_of(loaded), ElementsAre(now - age, now - age + 1, now, now + 50));
  EXPECT_FALSE(exists(dir.path() + "/" + gone_1));
  EXPECT_FALSE(exists(dir.path() + "/" + gone_2));
  EXPECT_EQ(listing(dir.path()).size(), 4u);
  EXPECT_THAT(entries_with("older than"),
              ElementsAre(HasSubstr("2 stored snapshot(s) older than the kept minutes removed")));
}

// The newest that fit the budget are taken, each frame charged its bytes and its string;
// at the budget all fit, one byte under it the oldest goes. A snapshot larger than the
// whole budget is left out on its own; the older ones past the first that does not fit
// are removed, as the store drops its oldest.
TEST_F(HistoryDirTest, TheNewestSnapshotsThatFitTheBudgetAreTaken) {
  const size_t kFrame = 1000;
  const size_t one = kFrame + kHistoryFrameCharge;  // a snapshot of one frame
  struct Case {
    const char* what;
    std::vector<size_t> frames;  // per snapshot, oldest first: its one frame's size
    size_t budget;
    std::vector<size_t> taken;  // indexes
    size_t removed;             // past the budget (not the one too large)
  };
  const Case cases[] = {
      {"all at the budget", {kFrame, kFrame, kFrame}, 3 * one, {0, 1, 2}, 0},
      {"one byte short", {kFrame, kFrame, kFrame}, 3 * one - 1, {1, 2}, 1},
      {"room for one", {kFrame, kFrame, kFrame, kFrame}, 2 * one - 1, {3}, 3},
      {"none fits", {kFrame, kFrame}, one - 1, {}, 0},
      {"a large one left out", {kFrame, 5 * kFrame, kFrame}, 2 * one, {0, 2}, 0},
      {"the newest too large", {kFrame, kFrame, 5 * kFrame}, 2 * one, {0, 1}, 0},
      {"an empty budget", {kFrame}, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fsulink::testing::TempRoot root;  // and a run log of its own
    HistoryDir dir = open_new(root.root() + "/history");
    std::vector<std::vector<std::string>> written;
    for (size_t i = 0; i < c.frames.size(); ++i) {
      written.push_back(frames_of(kT0 + static_cast<int64_t>(i), {c.frames[i]}));
      ASSERT_TRUE(dir.write(kT0 + static_cast<int64_t>(i), written.back()));
    }
    std::vector<StoredSnapshot> loaded = dir.load(kT0 + 60, kDay, c.budget);
    ASSERT_EQ(loaded.size(), c.taken.size());
    for (size_t i = 0; i < c.taken.size(); ++i) EXPECT_EQ(loaded[i].frames, written[c.taken[i]]);
    const size_t too_large = entries_with("larger than the whole byte budget").size();
    EXPECT_EQ(listing(dir.path()).size(), c.taken.size());
    EXPECT_EQ(c.frames.size() - c.taken.size(), c.removed + too_large);
    if (c.removed > 0) {
      EXPECT_THAT(entries_with("past the byte budget"),
                  ElementsAre(HasSubstr(std::to_string(c.removed) + " stored snapshot(s) past")));
    }
  }
}

namespace {

// Spoils the good file name in dir; gives the name of what it left in its place.
using Spoil = std::function<std::string(const std::string& dir, const std::string& name)>;

// The file cut to its first bytes (from its end when negative).
Spoil cut_to(long bytes) {
  return [bytes](const std::string& dir, const std::string& name) {
    const std::string path = dir + "/" + name;
    std::string content = read_file(path);
    const long size = static_cast<long>(content.size());
    content.resize(static_cast<size_t>(bytes < 0 ? size + bytes : bytes));
    write_file(path, content);
    return name;
  };
}

Spoil flip_at(long offset) {
  return [offset](const std::string& dir, const std::string& name) {
    const std::string path = dir + "/" + name;
    std::string content = read_file(path);
    const long size = static_cast<long>(content.size());
    content[static_cast<size_t>(offset < 0 ? size + offset : offset)] ^= 0x10;
    write_file(path, content);
    return name;
  };
}

std::string append_a_byte(const std::string& dir, const std::string& name) {
  write_file(dir + "/" + name, read_file(dir + "/" + name) + "x");
  return name;
}

std::string rename_to_another_second(const std::string& dir, const std::string& name) {
  const auto parsed = fsulink::mqtt::parse_history_file_name(name);
  const std::string other = fsulink::mqtt::history_file_name(parsed->taken_sec + 1, 0);
  std::filesystem::rename(dir + "/" + name, dir + "/" + other);
  return other;
}

std::string leave_as_stale_temporary(const std::string& dir, const std::string& name) {
  std::filesystem::rename(dir + "/" + name, dir + "/" + name + ".tmp");
  return name + ".tmp";
}

std::string replace_by_fifo(const std::string& dir, const std::string& name) {
  std::filesystem::remove(dir + "/" + name);
  if (::mkfifo((dir + "/" + name).c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
  return name;
}

std::string replace_by_directory(const std::string& dir, const std::string& name) {
  std::filesystem::remove(dir + "/" + name);
  std::filesystem::create_directory(dir + "/" + name);
  return name;
}

// The whole file moved out of the directory, a link to it left at its name.
std::string replace_by_symlink(const std::string& dir, const std::string& name) {
  const std::string target = dir + "/../elsewhere-" + name;
  std::filesystem::rename(dir + "/" + name, target);
  std::filesystem::create_symlink(target, dir + "/" + name);
  return name;
}

std::string replace_by_dangling_symlink(const std::string& dir, const std::string& name) {
  std::filesystem::remove(dir + "/" + name);
  std::filesystem::create_symlink(dir + "/../nothing-here", dir + "/" + name);
  return name;
}

}  // namespace

// Between two good snapshots, a bad one is skipped with one entry that names it and is
// removed (a directory is not: unlink removes files only), and the good ones are taken.
// The default frames make a file of 380 bytes: header 20, lengths at 20, 64 and 68,
// frames at 24 and 72, checksum at 372.
TEST_F(HistoryDirTest, EachBadFileIsSkippedWithOneEntryAndTheGoodOnesAreTaken) {
  struct Case {
    const char* what;
    Spoil spoil;
    const char* why;
    bool removed;
  };
  const Case cases[] = {
      {"empty", cut_to(0), "truncated", true},
      {"cut in the magic", cut_to(1), "truncated", true},
      {"cut in the header", cut_to(19), "truncated", true},
      {"header only", cut_to(20), "truncated", true},
      {"cut in a length", cut_to(22), "truncated", true},
      {"cut in a frame", cut_to(30), "truncated", true},
      {"checksum missing", cut_to(-8), "truncated", true},
      {"cut in the checksum", cut_to(-1), "truncated", true},
      {"magic", flip_at(0), "not a snapshot file of this format", true},
      {"format version", flip_at(4), "not a snapshot file of this format", true},
      {"taken second", flip_at(8), "checksum mismatch", true},
      {"frame count", flip_at(16), "", true},
      {"a length", flip_at(20), "", true},
      {"frame bytes", flip_at(30), "checksum mismatch", true},
      {"the last frame's last byte", flip_at(-9), "checksum mismatch", true},
      {"checksum", flip_at(-1), "checksum mismatch", true},
      {"a byte appended", append_a_byte, "", true},
      {"named for another second", rename_to_another_second, "its time differs from its name",
       true},
      {"a stale .tmp", leave_as_stale_temporary, "a stale .tmp", true},
      {"a FIFO", replace_by_fifo, "not a regular file; removed", true},
      {"a directory", replace_by_directory, "not a regular file; left there", false},
      {"a symlink to a whole file", replace_by_symlink, "a symlink; removed", true},
      {"a dangling symlink", replace_by_dangling_symlink, "a symlink; removed", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fsulink::testing::TempRoot root;  // and a run log of its own
    HistoryDir dir = open_new(root.root() + "/history");
    write(dir, kT0);
    const std::string bad = c.spoil(dir.path(), write(dir, kT0 + 60));
    write(dir, kT0 + 120);
    std::vector<StoredSnapshot> loaded = dir.load(kT0 + 180, kDay, kNoLimit);
    EXPECT_THAT(times_of(loaded), ElementsAre(kT0, kT0 + 120));
    for (const StoredSnapshot& s : loaded) EXPECT_EQ(s.frames, frames_of(s.taken_sec));
    EXPECT_THAT(entries_with(bad), ElementsAre(HasSubstr(c.why)));
    EXPECT_THAT(entries_with("skipped"), ElementsAre(HasSubstr("/" + bad + "\" skipped: ")));
    EXPECT_EQ(exists(dir.path() + "/" + bad), !c.removed);
    // A link's target is never touched: unlink removes the link.
    const std::string elsewhere = root.root() + "/elsewhere-" + bad;
    if (exists(elsewhere)) {
      EXPECT_EQ(read_file(elsewhere).size(), 380u);
    }
    // Once removed, a second load finds nothing more to say about it.
    EXPECT_EQ(dir.load(kT0 + 180, kDay, kNoLimit).size(), 2u);
    EXPECT_EQ(entries_with("skipped").size(), c.removed ? 1u : 2u);
  }
}

// Whatever else the host keeps in the directory is not the store's: it is neither read,
// nor removed, nor reported.
TEST_F(HistoryDirTest, NamesOfOthersAreLeftAlone) {
  HistoryDir dir = make_dir();
  write_file(dir.path() + "/notes.txt", "the host's");
  write_file(dir.path() + "/snap-1.fsh", "not one of ours");
  std::filesystem::create_directory(dir.path() + "/lost+found");
  std::filesystem::create_symlink("/nowhere", dir.path() + "/link");
  write(dir, kT0);
  EXPECT_EQ(dir.load(kT0 + 1, 0, kNoLimit).size(), 0u);  // the one snapshot expired
  EXPECT_EQ(dir.load(kT0, 0, kNoLimit).size(), 0u);
  EXPECT_THAT(listing(dir.path()), ElementsAre("link", "lost+found", "notes.txt", "snap-1.fsh"));
  EXPECT_THAT(entries_with(""), ElementsAre(HasSubstr("1 stored snapshot(s) older than")));
  dir.remove("notes.txt");
  dir.remove("../history/notes.txt");
  dir.remove("link");
  EXPECT_EQ(listing(dir.path()).size(), 4u);
}

// Refused with one entry that says why: the snapshots then stay in memory only.
TEST_F(HistoryDirTest, OpenRefusesWhatIsNoWritableDirectoryOfItsOwn) {
  const std::string base = temp_root.root();
  std::filesystem::create_directory(base + "/real");
  write_file(base + "/file", "x");
  std::filesystem::create_symlink(base + "/real", base + "/link-to-dir");
  std::filesystem::create_symlink(base + "/file", base + "/link-to-file");
  struct Case {
    std::string path;
    const char* why;
  };
  const Case cases[] = {
      {base + "/missing", "missing"},
      {base + "/missing/below", "missing"},
      {base + "/file", "not a directory"},
      {base + "/file/below", "Not a directory"},
      {base + "/link-to-dir", "a symlink"},
      {base + "/link-to-file", "a symlink"},
      {"", "missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const fsulink::testing::TempRoot root;  // and a run log of its own
    EXPECT_FALSE(HistoryDir::open(c.path));
    EXPECT_THAT(entries_with(""), ElementsAre("history directory \"" + c.path + "\" not used: " +
                                              c.why + "; kept snapshots stay in memory only"));
  }
  // Through the link's own directory all is well.
  EXPECT_TRUE(HistoryDir::open(base + "/real"));
  EXPECT_TRUE(HistoryDir::open(base + "/real/"));
}

// The plug-in's own rights decide. Root may write whatever the modes say, so as root the
// check runs in a child that has given its rights up for those of "nobody" (65534): a
// directory it may not write is refused, one it may write is taken.
TEST_F(HistoryDirTest, OpenRefusesADirectoryThePlugInMayNotWrite) {
  const std::string ro = temp_root.root() + "/read-only";
  const std::string rw = temp_root.root() + "/writable";
  std::filesystem::create_directory(ro);
  std::filesystem::create_directory(rw);
  ASSERT_EQ(::chmod(ro.c_str(), 0500), 0);
  if (::geteuid() != 0) {
    EXPECT_FALSE(HistoryDir::open(ro));
    EXPECT_THAT(entries_with(""), ElementsAre(HasSubstr("not used: not writable by the plug-in")));
    EXPECT_TRUE(HistoryDir::open(rw));
    return;
  }
  // "nobody" may pass through to both and read the one, but write only the other.
  ASSERT_EQ(::chmod(temp_root.root().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(ro.c_str(), 0555), 0);
  ASSERT_EQ(::chmod(rw.c_str(), 0777), 0);
  const int status = fsulink::testing::run_in_child([&] {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 2;
    if (HistoryDir::open(ro)) return 3;
    std::optional<HistoryDir> dir = HistoryDir::open(rw);
    if (!dir) return 4;
    return dir->write(kT0, frames_of(kT0)) ? 0 : 5;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(listing(rw).size(), 1u);
}

// A failed write leaves nothing behind and is reported at most once a minute; a time
// before 1970 is not written.
TEST_F(HistoryDirTest, AFailedWriteLeavesNothingAndIsReportedOnce) {
  HistoryDir dir = make_dir();
  EXPECT_FALSE(dir.write(-1, frames_of(kT0)));
  EXPECT_THAT(entries_with("not stored"), ElementsAre(HasSubstr("taken before 1970")));
  EXPECT_TRUE(listing(dir.path()).empty());

  fsulink::platform::g_rate_limit_epoch++;  // as a fresh start of the library
  // The directory goes while the store holds it open: nothing can be created in it.
  const std::string gone = dir.path() + "-gone";
  std::filesystem::rename(dir.path(), gone);
  std::filesystem::remove(gone);
  EXPECT_FALSE(dir.write(kT0, frames_of(kT0)));
  EXPECT_FALSE(dir.write(kT0 + 60, frames_of(kT0 + 60)));
  const auto reported = entries_with("not stored");
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_THAT(reported[1], HasSubstr(": create: No such file or directory"));
}

// A write never goes through a link, and removes only what it is given of its own.
TEST_F(HistoryDirTest, ADirectoryMovedAfterOpenIsStillTheOneWrittenTo) {
  HistoryDir dir = make_dir();
  const std::string moved = temp_root.root() + "/moved";
  std::filesystem::rename(dir.path(), moved);
  std::filesystem::create_directory(dir.path());
  const std::string name = write(dir, kT0);
  EXPECT_EQ(listing(moved), std::vector<std::string>{name});
  EXPECT_TRUE(listing(dir.path()).empty());
  dir.remove(name);
  dir.remove(name);  // already gone: nothing to say
  EXPECT_TRUE(listing(moved).empty());
  EXPECT_TRUE(entries_with("not removed").empty());
}

// A host killed outright after its writes returned: a new one on the same directory finds
// every snapshot, whole and in order.
TEST_F(HistoryDirTest, SnapshotsWrittenByAKilledProcessAreAllFound) {
  const std::string path = temp_root.root() + "/history";
  std::filesystem::create_directory(path);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ::close(ready[0]);
    std::optional<HistoryDir> dir = HistoryDir::open(path);
    int written = 0;
    for (int64_t t : {kT0, kT0 + 60, kT0 + 120})
      written += dir && dir->write(t, frames_of(t)) ? 1 : 0;
    const char report = static_cast<char>('0' + written);
    if (::write(ready[1], &report, 1) != 1) _exit(1);
    for (;;) ::pause();  // killed here
  }
  ::close(ready[1]);
  char report = 0;
  const ssize_t got = ::read(ready[0], &report, 1);
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(got, 1);
  EXPECT_EQ(report, '3');
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);

  std::optional<HistoryDir> dir = HistoryDir::open(path);
  ASSERT_TRUE(dir);
  std::vector<StoredSnapshot> loaded = dir->load(kT0 + 180, kDay, kNoLimit);
  EXPECT_THAT(times_of(loaded), ElementsAre(kT0, kT0 + 60, kT0 + 120));
  for (const StoredSnapshot& s : loaded) EXPECT_EQ(s.frames, frames_of(s.taken_sec));
  EXPECT_TRUE(entries_with("skipped").empty());
}
