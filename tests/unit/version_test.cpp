// The one version of the tree, as the header's macros and the loaded library give it.
#include <gtest/gtest.h>

#include <string>

#include "fsulink.h"

TEST(Version, LibraryAndHeaderGiveTheSameVersionAsThreeNumbers) {
  const std::string numbers = std::to_string(FSULINK_VERSION_MAJOR) + "." +
                              std::to_string(FSULINK_VERSION_MINOR) + "." +
                              std::to_string(FSULINK_VERSION_PATCH);
  EXPECT_EQ(numbers, FSULINK_VERSION_STRING);
  ASSERT_NE(SU_Version(), nullptr);
  EXPECT_EQ(std::string(SU_Version()), numbers);
  // The same buffer every time: a host may keep the pointer.
  EXPECT_EQ(SU_Version(), SU_Version());
}
