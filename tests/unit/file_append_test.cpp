/*
 * Checks the append helper against real files under a temporary root: it returns 1 on success and
 * -1 on failure. To test memory shortage, the global allocation operators are replaced for the
 * whole program, with a flag that makes them throw. While that flag is clear they simply pass
 * through to malloc and free.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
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
  // The mask drops the file type bits and leaves the permissions.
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

namespace {

// Allocation fails on demand, as it does when the host process runs short of memory.
std::atomic<bool> g_refuse_allocation{false};

}  // namespace

// The replacements pair malloc with free; GCC cannot see that they belong together.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  if (g_refuse_allocation.load()) throw std::bad_alloc();
  // malloc may return null for size 0, so one byte is requested instead and null can only mean
  // failure.
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t /*size*/) noexcept { std::free(p); }
#pragma GCC diagnostic pop

TEST_F(TempRootTest, ShortOfMemoryItFailsInsteadOfEndingTheHost) {
  // Long enough that the path is copied to the heap.
  const std::string path = temp_root.path("/tmp/a-data-file-with-a-long-name");
  ::testing::internal::CaptureStderr();
  // The flag is up for this one call only. Building the path, capturing stderr and reporting
  // checks may allocate too, so they stay outside, and the result is kept for checking later.
  g_refuse_allocation = true;
  const int rc = mqtt_Write_File_DATA(path.c_str(), "x");
  g_refuse_allocation = false;
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(rc, -1);
  EXPECT_FALSE(temp_root.exists("/tmp/a-data-file-with-a-long-name"));
  // The same call succeeds once memory is back, so the failure left nothing behind that blocks a
  // retry.
  EXPECT_EQ(mqtt_Write_File_DATA(path.c_str(), "x"), 1);
}
