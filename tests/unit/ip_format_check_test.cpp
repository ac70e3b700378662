// Which texts count as a usable dotted IPv4 address, and with which code the others fail.
#include <gtest/gtest.h>

#include "fsulink.h"

namespace {

struct Case {
  const char* text;
  int code;
};

const Case kCases[] = {
    {nullptr, -1},
    {"", -2},
    {"10.1.2", -2},  // too short, even though a resolver would take it
    {"1.2.3.", -2},
    {"1111.2222.33.444", -2},  // 16 characters of digits and points
    {"255.255.255.2555", -2},
    {"10.11.2", -3},  // long enough, but only three numbers
    {"a.b.c.d", -3},
    {"1..2.3.4", -3},
    {"host.example", -3},
    {"0.0.0.0", -4},
    {"255.255.255.255", -5},
    {"1.2.3.256", -6},
    {"-1.2.3.4", -6},
    {"999.1.1.1", -6},
    {"10.1.2.3", 0},
    {"1.2.3.4", 0},     // the shortest usable form
    {"00.0.0.0", 0},    // only the exact text "0.0.0.0" is refused as such
    {"1.2.3.4abc", 0},  // text after the fourth number is not examined
    {"1.2.3.4;reboot", 0},
    {" 1.2.3.4", 0},  // read as "%d" reads: leading blanks are skipped
    {"1. 2.+3.4", 0},
    {"1.2.3.4.5.6.7.8", 0},
};

class IpFormatCheck : public ::testing::TestWithParam<Case> {};

TEST_P(IpFormatCheck, GivesItsCode) {
  EXPECT_EQ(IP_FORMAT_CHECK(GetParam().text), GetParam().code)
      << (GetParam().text != nullptr ? GetParam().text : "(null)");
}

INSTANTIATE_TEST_SUITE_P(Texts, IpFormatCheck, ::testing::ValuesIn(kCases));

}  // namespace
