/*
 * Checks how signal values given as text enter the registry: how the text is read, which flag bits
 * an intake sets and which run-log entries it leaves. The tests feed values through
 * SU_SIGNAL_VALUE_SET and then look at the registry's nodes and at the log, both of which start
 * empty for each test. The flag rules, the refused texts and the number formats are tables that
 * drive parameterised tests. The two number parsers are also called directly, without a temporary
 * root. Functions ending in _locked are called with a registry::Lock held.
 */
#include <ctime>
#include <string>
#include <vector>

#include "fsulink.h"
#include "registry/registry.h"
#include "registry/value_parse.h"
#include "support/run_log_entries.h"
#include "support/temp_root.h"
#include "support/wall_clock.h"

using fsulink::testing::run_log_entries;
using fsulink::testing::RunLogEntry;
using fsulink::testing::TempRootTest;
namespace registry = fsulink::registry;

namespace {

constexpr char kFlagText[] = "LIST BITFG=";

// One intake call for signal S1 of device D1. With clear_flags_first the bits of earlier steps are
// wiped before it, so the final flag word shows what this step alone has set.
struct Step {
  int type;
  int kind;
  const char* value;
  bool clear_flags_first = false;
};

// One flag entry. The tag tells the situation: in the table, event entries say "LIST FG CHANGE"
// when the device is new and "UPDATE signal list" when it exists, even if the signal is new. The
// "add" tags follow when a signal is created with the integer value 1.
struct Expected {
  std::string tag;
  std::string flags;  // eight hex digits as written
};

struct FlagCase {
  const char* name;
  bool device_exists;  // the device already holds another signal
  std::vector<Step> steps;
  // The flag word after the last step. In the table 0x40 goes with a changed value, and a new
  // signal counts as changed unless its number is 0; a new text counts even when empty. 0x20 is
  // the event bit: integers set it when they change under kind 2 or 6, or when they are created
  // with the value 1 under kind 3 as well.
  uint32_t bitfg;
  std::vector<Expected> entries;
};

void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }

// Takes the lock itself and gives it back on return, before the test makes its next intake call. A
// signal that is not found is left out silently.
void clear_all_flags(const char* dev, const char* sig) {
  registry::Lock lock;
  SignalListNode* s = registry::find_signal_locked(registry::find_device_locked(dev), sig);
  if (s != nullptr) registry::clear_flags_locked(s, 0xffffffffu);
}

// Returns the registry's own node, not a copy, so a pointer kept by a test shows the effect of
// later intakes. Null means that the device or the signal is unknown.
SignalListNode* signal(const char* dev, const char* sig) {
  DevListNode* d = Search_Dev_list(dev);
  return d == nullptr ? nullptr : Search_Dev_Signal_list(d->signal_list, sig);
}

// Selects by the start of the text and not by tag, because the tag is one of the things the cases
// check.
std::vector<RunLogEntry> flag_entries() {
  std::vector<RunLogEntry> out;
  for (RunLogEntry& e : run_log_entries()) {
    if (e.text.rfind(kFlagText, 0) == 0) out.push_back(e);
  }
  return out;
}

class Intake : public TempRootTest {};

class IntakeFlagRule : public TempRootTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(IntakeFlagRule, SetsBitsAndWritesEntries) {
  const FlagCase& c = GetParam();
  // S0 makes the device exist without disturbing the entries: a new float of 0 sets no flag and
  // logs none, as the case NewFloatZero shows.
  if (c.device_exists) SU_SIGNAL_VALUE_SET("D1", "S0", SIG_TYPE_FLOAT, 3, "0");
  for (const Step& step : c.steps) {
    if (step.clear_flags_first) clear_all_flags("D1", "S1");
    SU_SIGNAL_VALUE_SET("D1", "S1", step.type, step.kind, step.value);
  }
  SignalListNode* sig = signal("D1", "S1");
  ASSERT_NE(sig, nullptr);
  EXPECT_EQ(sig->BITFG, c.bitfg);

  const std::vector<RunLogEntry> entries = flag_entries();
  ASSERT_EQ(entries.size(), c.entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].tag, c.entries[i].tag) << "entry " << i;
    EXPECT_EQ(entries[i].text, "LIST BITFG=" + c.entries[i].flags + ",sID=S1") << "entry " << i;
  }
}

// Shorthand for the table rows. Integers choose their kind, since the event rule depends on it;
// floats and texts use kind 3 throughout.
const Step I(int kind, const char* v, bool clear = false) {
  return Step{SIG_TYPE_INT, kind, v, clear};
}
const Step F(const char* v, bool clear = false) { return Step{SIG_TYPE_FLOAT, 3, v, clear}; }
const Step T(const char* v, bool clear = false) { return Step{SIG_TYPE_STRING, 3, v, clear}; }

// An entry holds the flags at the moment it is written. For a new device with kind 2 and value 1,
// the event entry shows 00000020 because 0x40 is not set yet, and the "add dev list" entry after
// it shows 00000060. In EventBitKeepsEarlierBits the first step's 0x40 is still there, so the
// event entry already reads 00000060.
const FlagCase kFlagCases[] = {
    {"NewIntKind3One", false, {I(3, "1")}, 0x60, {{"add dev list", "00000060"}}},
    {"NewIntKind3Zero", false, {I(3, "0")}, 0x00, {}},
    {"NewIntKind3Two", false, {I(3, "2")}, 0x40, {}},
    {"NewDeviceIntKind2One",
     false,
     {I(2, "1")},
     0x60,
     {{"LIST FG CHANGE", "00000020"}, {"add dev list", "00000060"}}},
    {"NewSignalIntKind2One",
     true,
     {I(2, "1")},
     0x60,
     {{"UPDATE signal list", "00000020"}, {"add signal list", "00000060"}}},
    {"NewSignalIntKind3One", true, {I(3, "1")}, 0x60, {{"add signal list", "00000060"}}},
    {"NewDeviceIntKind2Two", false, {I(2, "2")}, 0x60, {{"LIST FG CHANGE", "00000020"}}},
    {"NewSignalIntKind6Two", true, {I(6, "2")}, 0x60, {{"UPDATE signal list", "00000020"}}},
    {"NewIntKind2Zero", false, {I(2, "0")}, 0x00, {}},
    {"ExistingKind2ZeroToOne",
     false,
     {I(2, "0"), I(2, "1")},
     0x60,
     {{"UPDATE signal list", "00000020"}}},
    {"ExistingKind2OneToOne",
     false,
     {I(2, "1"), I(2, "1", true)},
     0x00,
     {{"LIST FG CHANGE", "00000020"}, {"add dev list", "00000060"}}},
    {"KindOfCurrentIntakeCounts",
     false,
     {I(3, "5"), I(2, "7", true)},
     0x60,
     {{"UPDATE signal list", "00000020"}}},
    {"Kind3ChangeIsNoEvent", false, {I(3, "5"), I(3, "7", true)}, 0x40, {}},
    {"EventBitKeepsEarlierBits",
     false,
     {I(3, "5"), I(6, "9")},
     0x60,
     {{"UPDATE signal list", "00000060"}}},
    {"SameTextAgain", false, {T("abc"), T("abc", true)}, 0x00, {}},
    {"DifferentText", false, {T("abc"), T("abd", true)}, 0x40, {}},
    {"NewEmptyText", false, {T("")}, 0x40, {}},
    {"FloatSameTwiceTenth", false, {F("0.1"), F("0.1", true)}, 0x00, {}},
    {"FloatSameTwiceHalf", false, {F("0.5"), F("0.5", true)}, 0x00, {}},
    {"FloatSameSinglePrecision", false, {F("0.1"), F("0.10000000001", true)}, 0x00, {}},
    {"NewFloatZero", false, {F("0")}, 0x00, {}},
    {"NewFloatValue", false, {F("1.5")}, 0x40, {}},
    {"TypeFixedAtCreation", false, {I(3, "3"), F("3.7", true)}, 0x00, {}},
    {"OtherTypeCodeStoredAsFloat", false, {Step{7, 3, "2.5"}}, 0x40, {}},
};

// Three rows depend on how a value is stored. "0.1" and "0.10000000001" round to the same float,
// so the second is no change. A signal created as an integer reads "3.7" as 3 and stays equal to
// its old value. Type code 7 is neither integer nor text, and its "2.5" is kept as a float.
INSTANTIATE_TEST_SUITE_P(Table, IntakeFlagRule, ::testing::ValuesIn(kFlagCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Intake, FirstIntakeCreatesDeviceAndSignal) {
  // Reading the clock on both sides of the call brackets the stored times; a comparison with a
  // single reading would fail whenever the clock moved on in between.
  const auto before = static_cast<int32_t>(fsulink::testing::wall_now());
  SU_SIGNAL_VALUE_SET("D1", "S1", SIG_TYPE_INT, 2, "2");
  const auto after = static_cast<int32_t>(fsulink::testing::wall_now());
  EXPECT_EQ(Read_list_dev_Depth(), 1);
  DevListNode* dev = Search_Dev_list("D1");
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(dev->signal_count, 1);
  SignalListNode* sig = dev->signal_list;
  ASSERT_NE(sig, nullptr);
  EXPECT_STREQ(sig->sID, "S1");
  EXPECT_EQ(sig->new_marker, 1);
  EXPECT_EQ(sig->type, SIG_TYPE_INT);
  EXPECT_EQ(sig->kind, 2);
  EXPECT_EQ(sig->value.iv, 2);
  EXPECT_GE(sig->update_time, before);
  EXPECT_LE(sig->update_time, after);
  EXPECT_GE(sig->fg_time, before);
  EXPECT_LE(sig->fg_time, after);
  EXPECT_EQ(sig->next, nullptr);
}

TEST_F(Intake, LaterIntakeReplacesKindAndTimeButNotType) {
  SU_SIGNAL_VALUE_SET("D1", "S1", SIG_TYPE_INT, 3, "1");
  SignalListNode* sig = signal("D1", "S1");
  ASSERT_NE(sig, nullptr);
  // Both times are set far into the past, so a rewrite of either one shows.
  sig->update_time = 5;
  sig->fg_time = 5;
  // The string type is ignored for an existing integer signal, so "1" is read as the integer 1
  // again. The value is unchanged, yet the kind and the update time are still replaced.
  SU_SIGNAL_VALUE_SET("D1", "S1", SIG_TYPE_STRING, 9, "1");
  EXPECT_EQ(sig->type, SIG_TYPE_INT);
  EXPECT_EQ(sig->kind, 9);
  EXPECT_GT(sig->update_time, 5);
  EXPECT_EQ(sig->fg_time, 5) << "no event, so the event time stays";
  EXPECT_EQ(sig->value.iv, 1);
}

TEST_F(Intake, TextValueIsReplacedByACopy) {
  char text[] = "first";
  SU_SIGNAL_VALUE_SET("D1", "S1", SIG_TYPE_STRING, 3, text);
  // Changing the caller's buffer after the call shows whether the registry kept the pointer or a
  // copy of the text.
  text[0] = 'X';
  registry::Lock lock;
  SignalListNode* sig = registry::find_signal_locked(registry::find_device_locked("D1"), "S1");
  ASSERT_NE(sig, nullptr);
  EXPECT_STREQ(registry::text_value_locked(sig), "first");
}

TEST_F(Intake, TextValueReplacedOnChange) {
  SU_SIGNAL_VALUE_SET("D1", "S1", SIG_TYPE_STRING, 3, "first");
  SU_SIGNAL_VALUE_SET("D1", "S1", SIG_TYPE_STRING, 3, "second");
  registry::Lock lock;
  SignalListNode* sig = registry::find_signal_locked(registry::find_device_locked("D1"), "S1");
  EXPECT_STREQ(registry::text_value_locked(sig), "second");
}

TEST_F(Intake, IntakeNeverClearsFlags) {
  SU_SIGNAL_VALUE_SET("D1", "S1", SIG_TYPE_FLOAT, 3, "1");
  ASSERT_EQ(GET_property_flag_to_dev_list(0, "D1", "S1"), 0);
  for (const char* v : {"2", "3", "3", "4.5"})
    SU_SIGNAL_VALUE_SET("D1", "S1", SIG_TYPE_FLOAT, 3, v);
  // The flags must survive four intakes, including the second "3", which changes no value.
  EXPECT_EQ(signal("D1", "S1")->BITFG, FG_READ_ASYNC | FG_CHANGED);
}

// The empty signal ID is rejected before the device is created, and without a log entry; a null ID
// does leave one.
TEST_F(Intake, EmptySignalIdCreatesNothing) {
  SU_SIGNAL_VALUE_SET("unknown", "", SIG_TYPE_INT, 2, "1");
  EXPECT_EQ(Read_list_dev_Depth(), 0);
  EXPECT_EQ(SU_ALL_Devlist, nullptr);
  EXPECT_TRUE(run_log_entries().empty());
}

// Unlike an empty signal ID, an empty device ID is accepted. The second intake has to find the
// same device, so the depth stays 1.
TEST_F(Intake, EmptyDeviceIdIsAnOrdinaryKey) {
  SU_SIGNAL_VALUE_SET("", "S1", SIG_TYPE_INT, 3, "4");
  SU_SIGNAL_VALUE_SET("", "S1", SIG_TYPE_INT, 3, "5");
  EXPECT_EQ(Read_list_dev_Depth(), 1);
  EXPECT_EQ(Search_Dev_list_index(""), 0);
  EXPECT_EQ(signal("", "S1")->value.iv, 5);
}

struct NullCase {
  const char* name;
  const char* dev;
  const char* sig;
  const char* value;
  // The words with which the log entry names the argument that was null.
  const char* logged;
};

void PrintTo(const NullCase& c, std::ostream* os) { *os << c.name; }

class NullText : public TempRootTest, public ::testing::WithParamInterface<NullCase> {};

// D1 and S1 hold a known text and cleared flags beforehand, so a wrongly accepted call would show
// in the value, the flags or the depths. The depth also covers the row with D2, where a null value
// must not create the new device.
TEST_P(NullText, ChangesNothingAndLeavesAnEntry) {
  const NullCase& c = GetParam();
  SU_SIGNAL_VALUE_SET("D1", "S1", SIG_TYPE_STRING, 3, "keep");
  clear_all_flags("D1", "S1");
  SU_SIGNAL_VALUE_SET(c.dev, c.sig, SIG_TYPE_STRING, 3, c.value);
  EXPECT_EQ(Read_list_dev_Depth(), 1);
  EXPECT_EQ(Read_list_dev_SignalDepth(0), 1);
  SignalListNode* sig = signal("D1", "S1");
  EXPECT_STREQ(sig->value.sv, "keep");
  EXPECT_EQ(sig->BITFG, 0u);
  const auto entries = run_log_entries("SU_SIGNAL_VALUE_SET");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text, std::string("ignored: null ") + c.logged);
}

const NullCase kNullCases[] = {
    {"DeviceId", nullptr, "S1", "x", "device ID"},
    {"SignalId", "D1", nullptr, "x", "signal ID"},
    {"Value", "D1", "S1", nullptr, "value"},
    {"ValueOfNewDevice", "D2", "S1", nullptr, "value"},
};

INSTANTIATE_TEST_SUITE_P(Table, NullText, ::testing::ValuesIn(kNullCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Intake, NullDeviceIdOfAttributesLeavesAnEntry) {
  SU_UPDATE_Dev_Attribute(nullptr, "p", "n", "w");
  const auto entries = run_log_entries("SU_UPDATE_Dev_Attribute");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text, "ignored: null device ID");
}

// A float text that is no finite decimal number keeps the stored value.
class NonFiniteFloat : public TempRootTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(NonFiniteFloat, KeepsValueAndLeavesAnEntry) {
  SU_SIGNAL_VALUE_SET("D1", "S1", SIG_TYPE_FLOAT, 3, "1.5");
  clear_all_flags("D1", "S1");
  SU_SIGNAL_VALUE_SET("D1", "S1", SIG_TYPE_FLOAT, 3, GetParam());
  SignalListNode* sig = signal("D1", "S1");
  // The value 1.5 has an exact binary form, so comparing floats for equality is sound here.
  EXPECT_EQ(sig->value.v, 1.5f);
  EXPECT_EQ(sig->BITFG, 0u);
  const auto entries = run_log_entries("SU_SIGNAL_VALUE_SET");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text,
            std::string("ignored: value not a finite decimal number,Devid=D1,sID=S1,value=") +
                GetParam());
}

// Besides nan and infinity the list has hexadecimal numbers, which strtod would accept, and
// decimals too large for a float. 1e39 is a finite double but exceeds the largest float, about
// 3.4028e38, and 1e400 exceeds even a double.
INSTANTIATE_TEST_SUITE_P(Texts, NonFiniteFloat,
                         ::testing::Values("nan", "NaN", "-nan", "inf", "-inf", "INF", "infinity",
                                           " nan(1)", "0x1p3", "-0X10", "1e39", "-1e39", "1e400",
                                           "3.5e38"));

// Without an earlier value to keep, the signal is still created and starts at 0. As with an
// ordinary new 0, no flag is set, but the refused text leaves its entry.
TEST_F(Intake, NewFloatSignalWithNonFiniteTextStartsAtZero) {
  SU_SIGNAL_VALUE_SET("D1", "S1", SIG_TYPE_FLOAT, 3, "inf");
  SignalListNode* sig = signal("D1", "S1");
  ASSERT_NE(sig, nullptr);
  EXPECT_EQ(sig->value.v, 0.0f);
  EXPECT_EQ(sig->BITFG, 0u);
  EXPECT_EQ(run_log_entries("SU_SIGNAL_VALUE_SET").size(), 1u);
}

struct IntParse {
  const char* text;
  int32_t value;
};

void PrintTo(const IntParse& p, std::ostream* os) { *os << '"' << p.text << '"'; }

class IntText : public ::testing::TestWithParam<IntParse> {};

// Leading blanks and one sign directly before the digits are accepted, and reading stops at the
// first character that does not belong to the number. Without digits the result is 0.
TEST_P(IntText, ReadsLeadingDecimalInteger) {
  EXPECT_EQ(registry::parse_int_value(GetParam().text), GetParam().value) << GetParam().text;
}

// Values out of range are clamped: 2147483648 becomes 2147483647, and -99999999999 becomes the
// smallest int32_t. That one is written as -2147483647 - 1 because the literal 2147483648 does not
// fit a 32-bit int.
INSTANTIATE_TEST_SUITE_P(Table, IntText,
                         ::testing::Values(IntParse{"12abc", 12}, IntParse{" -7", -7},
                                           IntParse{"+3", 3}, IntParse{"\t 42", 42},
                                           IntParse{"abc", 0}, IntParse{"", 0}, IntParse{"- 5", 0},
                                           IntParse{"3.7", 3}, IntParse{"007", 7},
                                           IntParse{"2147483647", 2147483647},
                                           IntParse{"2147483648", 2147483647},
                                           IntParse{"99999999999999999999999", 2147483647},
                                           IntParse{"-2147483648", -2147483647 - 1},
                                           IntParse{"-99999999999", -2147483647 - 1}));

struct FloatParse {
  const char* text;
  float value;
};

void PrintTo(const FloatParse& p, std::ostream* os) { *os << '"' << p.text << '"'; }

class FloatText : public ::testing::TestWithParam<FloatParse> {};

// A text without a number, such as "abc" or "in", gives 0 and not an empty optional, which is kept
// for texts like "inf" that are refused.
TEST_P(FloatText, ReadsLeadingDecimalNumber) {
  const std::optional<float> v = registry::parse_float_value(GetParam().text);
  ASSERT_TRUE(v.has_value()) << GetParam().text;
  EXPECT_EQ(*v, GetParam().value) << GetParam().text;
}

// "1e" is read as 1 because the exponent has no digits, and "0,5" stops at the comma. 1e-50 and
// 1e-400 are too small for a float and become 0 instead of being refused. 3.4028235e38 is the
// largest float and still accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, FloatText,
    ::testing::Values(FloatParse{"1.5", 1.5f}, FloatParse{" -2.25xyz", -2.25f},
                      FloatParse{"+.5", 0.5f}, FloatParse{"1e3", 1000.0f}, FloatParse{"1e", 1.0f},
                      FloatParse{"0.1", 0.1f}, FloatParse{"abc", 0.0f}, FloatParse{"", 0.0f},
                      FloatParse{"-", 0.0f}, FloatParse{".", 0.0f}, FloatParse{"n/a", 0.0f},
                      FloatParse{"in", 0.0f}, FloatParse{"1e-50", 0.0f}, FloatParse{"1e-400", 0.0f},
                      FloatParse{"3.4028235e38", 3.4028235e38f}, FloatParse{"0,5", 0.0f}));

}  // namespace
