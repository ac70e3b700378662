/*
 * Tests the fsulink.h calls that write, probe, size and open a file, on paths below a temporary
 * root. Each test turns a path into a real one with temp_root.path and then compares the return
 * value with what is on disk. Failure looks different from call to call: the write and the
 * descriptor call give -1, while the existence and size calls give 0.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fsulink.h"
#include "support/temp_root.h"

using fsulink::testing::TempRootTest;

TEST_F(TempRootTest, WriteReplacesTheWholeContent) {
  const std::string path = temp_root.path("/tmp/data");
  // The longer text goes first, so a write that did not truncate would leave its tail behind
  // "short".
  EXPECT_EQ(APPWriteDATA_File(path.c_str(), "a much longer earlier content"), 1);
  EXPECT_EQ(APPWriteDATA_File(path.c_str(), "short"), 1);
  EXPECT_EQ(temp_root.read("/tmp/data"), "short");
  EXPECT_EQ(APPWriteDATA_File(path.c_str(), ""), 1);
  EXPECT_EQ(temp_root.read("/tmp/data"), "");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(TempRootTest, WriteThatCannotOpenGivesMinusOne) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(APPWriteDATA_File(temp_root.path("/missing/data").c_str(), "x"), -1);
  // A search with rfind from position 0 can match only at the front, so the output has to begin
  // with "open".
  EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind("open", 0), 0u);
  EXPECT_EQ(APPWriteDATA_File(nullptr, "x"), -1);
  EXPECT_EQ(APPWriteDATA_File(temp_root.path("/tmp/data").c_str(), nullptr), -1);
}

TEST_F(TempRootTest, WriteNeverFollowsAPlantedSymlink) {
  temp_root.write("/tmp/target", "keep");
  ASSERT_EQ(symlink(temp_root.path("/tmp/target").c_str(), temp_root.path("/tmp/data").c_str()), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(APPWriteDATA_File(temp_root.path("/tmp/data").c_str(), "x"), -1);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(temp_root.read("/tmp/target"), "keep");
}

TEST_F(TempRootTest, ExistenceDescriptorAndSize) {
  const std::string path = temp_root.path("/tmp/data");
  const std::string missing = temp_root.path("/tmp/missing");
  temp_root.write("/tmp/data", "12345");

  EXPECT_EQ(IsFileExist(path.c_str()), 1);
  EXPECT_EQ(IsFileExist(missing.c_str()), 0);
  EXPECT_EQ(IsFileExist(nullptr), 0);

  EXPECT_EQ(get_file_size(path.c_str()), 5);
  EXPECT_EQ(get_file_size(missing.c_str()), 0);
  EXPECT_EQ(get_file_size(nullptr), 0);

  const int fd = get_fd(path.c_str());
  ASSERT_GE(fd, 0);
  // Five bytes go into eight zeroed ones, and the zeros left over terminate the text for the
  // string comparison.
  char buf[8] = {};
  EXPECT_EQ(read(fd, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "12345");
  close(fd);
  EXPECT_EQ(get_fd(missing.c_str()), -1);
  EXPECT_EQ(get_fd(nullptr), -1);
}
