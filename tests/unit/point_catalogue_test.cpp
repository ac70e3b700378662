// The AC-monitor point catalogue, row by row, and the exported lookup's buffer.
#include "ac_monitor/point_catalogue.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fsulink.h"

namespace {

struct Row {
  const char* id;
  const char* name;
};

// The catalogue as the AC-monitor platform names its points, in its order.
constexpr std::array<Row, 36> kExpected{{
    {"0416001001", "交流输入停电告警"},
    {"0416002001", "交流电压过高告警"},
    {"0416003001", "交流电压过低告警"},
    {"0416004001", "交流缺相告警"},
    {"0416104001", "A相电压Ua"},
    {"0416105001", "B相电压Ub"},
    {"0416106001", "C相电压Uc"},
    {"0416107001", "A相电流Ia"},
    {"0416108001", "B相电流Ib"},
    {"0416109001", "C相电流Ic"},
    {"0416170001", "总有功功率P"},
    {"0416111001", "A相有功功率Pa"},
    {"0416112001", "B相有功功率Pb"},
    {"0416113001", "C相有功功率Pc"},
    {"0416171001", "总无功功率Q"},
    {"0416114001", "A相无功功率Qa"},
    {"0416115001", "B相无功功率Qb"},
    {"0416116001", "C相无功功率Qc"},
    {"0416172001", "总视在功率S"},
    {"0416173001", "A相视在功率Sa"},
    {"0416174001", "B相视在功率Sb"},
    {"0416175001", "C相视在功率Sc"},
    {"0416117001", "功率因数PF"},
    {"0416176001", "A相功率因数Pfa"},
    {"0416177001", "B相功率因数PFb"},
    {"0416178001", "C相功率因数PFc"},
    {"0416118001", "频率F"},
    {"0416179001", "总有功电能"},
    {"0416180001", "总无功电能"},
    {"0416119001", "正向有功电能"},
    {"0416120001", "正向无功电能"},
    {"0419012001", "交流电表通信中断告警"},
    {"0418101002", "A相电缆温度"},
    {"0418101003", "B相电缆温度"},
    {"0418101004", "C相电缆温度"},
    {"0418101005", "零线温度"},
}};

}  // namespace

TEST(PointCatalogue, EveryRowInOrder) {
  const auto& catalogue = fsulink::ac_monitor::point_catalogue();
  // Asserted, not just expected, because the loop indexes both lists by the same i.
  ASSERT_EQ(catalogue.size(), kExpected.size());
  for (size_t i = 0; i < kExpected.size(); ++i) {
    SCOPED_TRACE(kExpected[i].id);
    // Rows are compared by position, and the order is not that of the numbers: 0416170001 stands
    // between 0416109001 and 0416111001.
    EXPECT_EQ(catalogue[i].id, kExpected[i].id);
    EXPECT_EQ(catalogue[i].name, kExpected[i].name);
    EXPECT_STREQ(PointName(kExpected[i].id), kExpected[i].name);
  }
}

TEST(PointCatalogue, OnlyTheWholeIdMatches) {
  // Around the valid 0416104001 stand a blank on either side, one digit less and one more; the
  // remaining ids are well formed but not in the catalogue. A prefix comparison would let some of
  // these through.
  for (const char* id : {"", "0416104001 ", " 0416104001", "041610400", "04161040011", "0416104002",
                         "0416199001", "0418101001"}) {
    SCOPED_TRACE(id);
    EXPECT_STREQ(PointName(id), "");
  }
  // Null gives an empty text like an unknown id, so the result can be printed without a check.
  EXPECT_STREQ(PointName(nullptr), "");
}

// The buffer is cleared by each call: a short name leaves nothing of a longer one behind.
TEST(PointCatalogue, EachCallRewritesTheBufferOfItsThread) {
  char* first = PointName("0419012001");
  EXPECT_STREQ(first, "交流电表通信中断告警");
  char* second = PointName("0416118001");
  // Both calls return the same address, so the first name is gone after the second call unless it
  // was copied.
  EXPECT_EQ(first, second);
  EXPECT_STREQ(second, "频率F");
  // "频率F" takes 7 bytes in UTF-8 and its terminator sits at index 7. Index 8 would still hold a
  // byte of the earlier 30-byte name if the buffer were not cleared.
  EXPECT_EQ(second[std::strlen("频率F") + 1], '\0');
  EXPECT_STREQ(PointName("unknown"), "");

  std::string other;
  // The name is copied into a std::string inside the thread, because that thread's buffer must not
  // be used once the thread has ended.
  std::thread([&] { other = PointName("0418101005"); }).join();
  EXPECT_EQ(other, "零线温度");
  EXPECT_STREQ(PointName("0416001001"), "交流输入停电告警");
}
