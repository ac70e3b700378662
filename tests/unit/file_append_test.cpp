#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fsulink.h"
#include "support/temp_root.h"

using fsulink::testing::TempRootTest;

TEST_F(TempRootTest, AppendsAndCreatesOwnerOnly) {
  const std::string path = temp_root.path("/tmp/data");
  EXPECT_EQ(mqtt_Write_File_DATA(path.c_str(), "one"), 1);
  EXPECT_EQ(mqtt_Write_File_DATA(path.c_str(), "two"), 1);
  EXPECT_EQ(temp_root.read("/tmp/data"), "onetwo");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(TempRootTest, UnopenableFileGivesMinusOne) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(mqtt_Write_File_DATA(temp_root.path("/missing/dir/data").c_str(), "x"), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind("open", 0), 0u);
}

TEST_F(TempRootTest, PlantedSymlinkIsNotFollowed) {
  temp_root.write("/tmp/target", "keep");
  ASSERT_EQ(symlink(temp_root.path("/tmp/target").c_str(), temp_root.path("/tmp/data").c_str()), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(mqtt_Write_File_DATA(temp_root.path("/tmp/data").c_str(), "x"), -1);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(temp_root.read("/tmp/target"), "keep");
}
