// The run log's archive generations, on files in the temporary root: each new archive
// moves the others one place older, the oldest kept goes, and the count is bounded.
#include "logging/archive_generations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/temp_root.h"

using fsulink::logging::archive_generation;
using fsulink::logging::kMaxLogArchives;
using fsulink::logging::shift_archives;

namespace {

const std::string kNewest = "/tmp/mqtt_run.zip";

class ArchiveGenerationsTest : public fsulink::testing::TempRootTest {
 protected:
  // The generation's path as the plug-in sees it, and as it lies in the temporary root.
  static std::string real(unsigned age) { return archive_generation(kNewest, age); }
  std::string at(unsigned age) const { return temp_root.path(real(age)); }
  // What a rotation does: room made, the new archive (named by its number) put in place.
  void rotate(int number, unsigned count) {
    shift_archives(temp_root.path(kNewest), count);
    temp_root.write(kNewest, "archive " + std::to_string(number));
  }
  std::string text(unsigned age) const {
    return std::filesystem::exists(at(age)) ? temp_root.read(real(age)) : "<none>";
  }
  size_t archives() const {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(temp_root.path("/tmp")))
      n += e.path().filename().string().rfind("mqtt_run", 0) == 0 ? 1 : 0;
    return n;
  }
};

}  // namespace

TEST_F(ArchiveGenerationsTest, NamesCountFromTheNewest) {
  EXPECT_EQ(archive_generation("/tmp/mqtt_run.zip", 0), "/tmp/mqtt_run.zip");
  EXPECT_EQ(archive_generation("/tmp/mqtt_run.zip", 1), "/tmp/mqtt_run.1.zip");
  EXPECT_EQ(archive_generation("/r/tmp/mqtt_run.zip", 12), "/r/tmp/mqtt_run.12.zip");
}

// One archive (the default) is today's single file, replaced at each rotation.
TEST_F(ArchiveGenerationsTest, OneArchiveIsTheSingleFileReplaced) {
  for (int r = 1; r <= 3; ++r) rotate(r, 1);
  EXPECT_EQ(text(0), "archive 3");
  EXPECT_EQ(archives(), 1u);
}

// Below the count every archive stays; at it the oldest goes at each new one.
TEST_F(ArchiveGenerationsTest, GenerationsShiftAndTheOldestGoesAtTheCount) {
  rotate(1, 3);
  rotate(2, 3);
  EXPECT_EQ(text(0), "archive 2");
  EXPECT_EQ(text(1), "archive 1");
  EXPECT_EQ(archives(), 2u);
  rotate(3, 3);
  rotate(4, 3);
  rotate(5, 3);
  EXPECT_EQ(text(0), "archive 5");
  EXPECT_EQ(text(1), "archive 4");
  EXPECT_EQ(text(2), "archive 3");
  EXPECT_EQ(text(3), "<none>");
  EXPECT_EQ(archives(), 3u);
  // A smaller count later: the archives past it go at the next rotation.
  rotate(6, 2);
  EXPECT_EQ(text(0), "archive 6");
  EXPECT_EQ(text(1), "archive 5");
  EXPECT_EQ(archives(), 2u);
}

// At the bound the oldest of kMaxLogArchives goes; a larger count is held to the bound.
TEST_F(ArchiveGenerationsTest, TheCountIsBounded) {
  for (unsigned age = 0; age < kMaxLogArchives; ++age)
    temp_root.write(real(age), "age " + std::to_string(age));
  rotate(1, kMaxLogArchives);
  EXPECT_EQ(archives(), size_t{kMaxLogArchives});
  EXPECT_EQ(text(kMaxLogArchives - 1), "age " + std::to_string(kMaxLogArchives - 2));
  rotate(2, kMaxLogArchives + 5);
  EXPECT_EQ(archives(), size_t{kMaxLogArchives});
  EXPECT_EQ(text(kMaxLogArchives), "<none>");
  EXPECT_EQ(text(1), "archive 1");
}

// A link planted at a generation's name is moved or removed as a name, never followed.
TEST_F(ArchiveGenerationsTest, APlantedLinkIsNeverFollowed) {
  temp_root.write("/victim", "keep me");
  rotate(1, 2);
  ASSERT_EQ(::symlink(temp_root.path("/victim").c_str(), at(1).c_str()), 0);
  rotate(2, 2);  // the link at age 1 goes as the oldest; archive 1 takes its place
  rotate(3, 2);
  EXPECT_EQ(text(1), "archive 2");
  EXPECT_EQ(temp_root.read("/victim"), "keep me");
}
