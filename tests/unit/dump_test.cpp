/*
 * Fills the signal registry through the library's calls, dumps it, and checks the two places the
 * dump goes to: standard output and the "info list" entry of the run log. The dump has to run
 * before the log is read, since the entry is written by it. Each test counts on a registry holding
 * only its own devices, as the expected totals of 0, 2 and 1 show. Both outputs carry the same
 * items inside different framing, but only the log entry is limited in length.
 */
#include <string>

#include "fsulink.h"
#include "logging/secret_mask.h"
#include "support/run_log_entries.h"
#include "support/temp_root.h"

using fsulink::testing::run_log_entries;
using fsulink::testing::TempRootTest;

namespace {

class Dump : public TempRootTest {
 protected:
  // Standard output of one dump.
  static std::string dump() {
    ::testing::internal::CaptureStdout();
    pintf_su_list();
    return ::testing::internal::GetCapturedStdout();
  }
  // The text of the one "info list" entry.
  static std::string logged() {
    const auto entries = run_log_entries("info list");
    // A non-fatal check, because the fatal ASSERT form cannot be used in a function that returns a
    // value. The next line therefore guards against an empty list itself.
    EXPECT_EQ(entries.size(), 1u);
    return entries.empty() ? "" : entries[0].text;
  }
};

const std::string kMask = fsulink::logging::kSecretMask;

TEST_F(Dump, EmptyRegistry) {
  const std::string out = dump();
  EXPECT_EQ(logged(), "DevN=0,");
  EXPECT_EQ(out.rfind("\r\n suready printf su list=0EndPrintf\r\n", 0), 0u) << out;
}

TEST_F(Dump, DeviceLineFollowedByItsSignals) {
  SU_SIGNAL_VALUE_SET("D1", "A1", SIG_TYPE_INT, 3, "5");
  SU_SIGNAL_VALUE_SET("D1", "B2", SIG_TYPE_FLOAT, 3, "1.5");
  SU_SIGNAL_VALUE_SET("D2", "C3", SIG_TYPE_STRING, 3, "hello");
  // Type 7 is none of the three named types. Its value is expected in the float's form, so "2"
  // becomes v=2.000000.
  SU_SIGNAL_VALUE_SET("D2", "E4", 7, 3, "2");
  // D2 gets no attributes: its product and name print empty, yet the mask still stands in its
  // password field.
  SU_UPDATE_Dev_Attribute("D1", "prod", "name one", "topsecret");
  const std::string items = "\r\nDevid:D1(product=prod/name=name one/psw=" + kMask +
                            "):->(id(A1)_type=3,iv=5)->(id(B2)_type=1,v=1.500000)"
                            "\r\nDevid:D2(product=/name=/psw=" +
                            kMask + "):->(id(C3)_type=2,sv=hello)->(id(E4)_type=7,v=2.000000)";
  const std::string out = dump();
  EXPECT_EQ(out.rfind("\r\n suready printf su list=2" + items + "EndPrintf\r\n", 0), 0u) << out;
  EXPECT_EQ(logged(), "DevN=2," + items);
  EXPECT_EQ(out.find("topsecret"), std::string::npos);
  EXPECT_EQ(temp_root.read("/tmp/mqtt_run.log").find("topsecret"), std::string::npos);
}

TEST_F(Dump, LongDumpIsCutAfterAWholeItem) {
  const std::string value(60, 'v');
  constexpr int kSignals = 3000;  // about 240 kB of items
  for (int i = 0; i < kSignals; ++i) {
    SU_SIGNAL_VALUE_SET("D1", ("S" + std::to_string(i)).c_str(), SIG_TYPE_STRING, 3, value.c_str());
  }
  const std::string out = dump();
  const std::string text = logged();
  const std::string prefix = "DevN=1,";
  ASSERT_EQ(text.rfind(prefix, 0), 0u);
  const std::string dumped = text.substr(prefix.size());
  // An item here is 81 to 84 bytes, so dropping the one that does not fit still leaves the text
  // close to the limit.
  EXPECT_LE(dumped.size(), 102399u);
  EXPECT_GT(dumped.size(), 90000u);
  EXPECT_EQ(dumped.back(), ')') << "the text ends with a whole item";
  EXPECT_EQ(out.find(dumped), out.find("\r\nDevid:")) << "the dump text is the start of the output";
  EXPECT_NE(out.find("->(id(S" + std::to_string(kSignals - 1) + ")_type=2,sv=" + value + ")"),
            std::string::npos)
      << "standard output carries every signal";
}

}  // namespace
