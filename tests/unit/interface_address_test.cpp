// The exported interface-address calls on the real system: the loopback interface has
// an address, a made-up one has none.
#include <gtest/gtest.h>

#include "fsulink.h"

namespace {

constexpr char kMissing[] = "fsulink-none0";
constexpr char kTooLong[] = "an-interface-name-longer-than-fifteen";

TEST(InterfaceAddress, TellsWhetherAnInterfaceHasAnAddress) {
  EXPECT_EQ(read_NetCardip("lo"), 1);
  EXPECT_EQ(read_NetCardip(kMissing), -1);
  EXPECT_EQ(read_NetCardip(kTooLong), -1);
  EXPECT_EQ(read_NetCardip(nullptr), -1);
}

TEST(InterfaceAddress, ChangeIsReportedForTheFirstAddressAndAfterALoss) {
  EXPECT_EQ(CheckNet_Change("lo"), 2);
  EXPECT_EQ(CheckNet_Change("lo"), 1);
  EXPECT_EQ(CheckNet_Change(kMissing), -1);
  EXPECT_EQ(CheckNet_Change("lo"), 2);
  EXPECT_EQ(CheckNet_Change(nullptr), -1);
}

}  // namespace
