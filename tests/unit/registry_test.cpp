/*
 * Tests the device and signal registry through its exported C calls and its internal _locked
 * helpers. The data is a two-level linked list: SU_ALL_Devlist chains the device records, and each
 * device chains its signals from signal_list. Tests fill it through the signal intake, or link in
 * records of their own as a host may, then read it back by ID, by index and by walking the links,
 * which have to agree. All of this state is global, and counts and positions are asserted as
 * absolute numbers, so every test relies on starting with an empty registry.
 */
#include "registry/registry.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fsulink.h"
#include "support/temp_root.h"

using fsulink::testing::TempRootTest;
namespace registry = fsulink::registry;

namespace {

class Registry : public TempRootTest {};

// Values travel as text whatever the type: "2" with SIG_TYPE_INT is read back later as value.iv ==
// 2. The fourth argument stays 3, so tests differ only in IDs, type and value.
void put(const char* dev, const char* sig, int type = SIG_TYPE_INT, const char* value = "0") {
  SU_SIGNAL_VALUE_SET(dev, sig, type, 3, value);
}

// The IDs in list order, as a host walking SU_ALL_Devlist sees them.
std::vector<std::string> walked_devices() {
  std::vector<std::string> ids;
  for (DevListNode* d = SU_ALL_Devlist; d != nullptr; d = d->next) ids.push_back(d->Devid);
  return ids;
}

// Follows the links rather than signal_count, so a record linked in by signallist_add shows up
// too. dev must not be null.
std::vector<std::string> walked_signals(const DevListNode* dev) {
  std::vector<std::string> ids;
  for (SignalListNode* s = dev->signal_list; s != nullptr; s = s->next) ids.push_back(s->sID);
  return ids;
}

// Zero bytes give null links and empty IDs, so the result is a valid list of one record. A test
// frees it only when it was not linked into the registry; freeing a linked one would leave a
// dangling pointer in the list.
template <typename T>
T* zeroed() {
  return static_cast<T*>(std::calloc(1, sizeof(T)));
}

TEST_F(Registry, EmptyRegistryAnswersEveryLookupWithAMiss) {
  EXPECT_EQ(Read_list_dev_Depth(), 0);
  EXPECT_EQ(SU_ALL_Devlist, nullptr);
  EXPECT_EQ(Search_Dev_list("D1"), nullptr);
  EXPECT_EQ(Search_Dev_list_index("D1"), -1);
  EXPECT_EQ(Read_list_dev_string(0), nullptr);
  EXPECT_EQ(Search_Dev_list_For_index(0), nullptr);
  // The depth calls answer 0 for a miss, not -1, so the result alone cannot tell an unknown device
  // from one without signals.
  EXPECT_EQ(Read_list_dev_SignalDepth(0), 0);
  EXPECT_EQ(Read_list_dev_SignalDepth_FromDev("D1"), 0);
  EXPECT_EQ(Read_DEV_Attr("D1"), nullptr);
  EXPECT_EQ(Read_Dev_ProductInfo("D1"), nullptr);
  EXPECT_EQ(Search_Dev_Signal_Index_list(0, 0), nullptr);
  EXPECT_EQ(Search_Dev_Signal_list(nullptr, "S1"), nullptr);
  EXPECT_EQ(Search_Have_FG_ID(0, 0xff), 0);
}

TEST_F(Registry, NullIdsMiss) {
  put("D1", "S1");
  EXPECT_EQ(Search_Dev_list(nullptr), nullptr);
  EXPECT_EQ(Search_Dev_list_index(nullptr), -1);
  EXPECT_EQ(Read_list_dev_SignalDepth_FromDev(nullptr), 0);
  EXPECT_EQ(Read_DEV_Attr(nullptr), nullptr);
  // The list head is a real one here, so the miss can only come from the null signal ID.
  EXPECT_EQ(Search_Dev_Signal_list(Search_Dev_list("D1")->signal_list, nullptr), nullptr);
  EXPECT_EQ(GET_property_flag_to_dev_list(0, nullptr, "S1"), -1);
  EXPECT_EQ(GET_property_flag_to_dev_list(0, "D1", nullptr), -1);
}

TEST_F(Registry, ListOrderIsFirstReportOrder) {
  // Six reports make three devices: B, A and C at 0, 1 and 2. Later reports of B append s1 and s3
  // behind s2, and the second A/s1 finds its record, so A keeps one signal.
  put("B", "s2");
  put("A", "s1");
  put("B", "s1");
  put("C", "s1");
  put("B", "s3");
  put("A", "s1");
  EXPECT_EQ(walked_devices(), (std::vector<std::string>{"B", "A", "C"}));
  EXPECT_EQ(Read_list_dev_Depth(), 3);
  EXPECT_EQ(Search_Dev_list_index("B"), 0);
  EXPECT_EQ(Search_Dev_list_index("A"), 1);
  EXPECT_EQ(Search_Dev_list_index("C"), 2);
  DevListNode* b = Search_Dev_list("B");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(walked_signals(b), (std::vector<std::string>{"s2", "s1", "s3"}));
  EXPECT_EQ(b->signal_count, 3);
  EXPECT_EQ(Read_list_dev_SignalDepth(0), 3);
  EXPECT_EQ(Read_list_dev_SignalDepth_FromDev("A"), 1);
  // Index reads return the list's own record, not a copy, so pointers can be compared.
  EXPECT_EQ(Read_list_dev_string(0), b);
  EXPECT_STREQ(Read_list_dev_string(2)->Devid, "C");
  EXPECT_EQ(Search_Dev_list_For_index(1), Search_Dev_list("A"));
}

TEST_F(Registry, FirstDeviceStaysTheMainDevice) {
  put("main", "s");
  for (int i = 0; i < 20; ++i) put(("sub" + std::to_string(i)).c_str(), "s");
  // A new signal for an old device must extend its record in place: main stays at index 0, and the
  // count is 1 + 20 = 21.
  put("main", "t");
  EXPECT_STREQ(Read_list_dev_string(0)->Devid, "main");
  EXPECT_EQ(SU_ALL_Devlist, Search_Dev_list("main"));
  EXPECT_EQ(Read_list_dev_Depth(), 21);
}

TEST_F(Registry, IndexReadsMatchTheLists) {
  put("D0", "a");
  put("D1", "b");
  put("D1", "c");
  put("D1", "d");
  // D1 holds b, c and d at 0 to 2, so 3 is the first signal index out of range; with two devices,
  // 2 is the first device index out of range.
  EXPECT_STREQ(Search_Dev_Signal_Index_list(1, 0)->sID, "b");
  EXPECT_STREQ(Search_Dev_Signal_Index_list(1, 2)->sID, "d");
  EXPECT_EQ(Search_Dev_Signal_Index_list(1, 3), nullptr) << "index equal to the count";
  EXPECT_EQ(Search_Dev_Signal_Index_list(1, -1), nullptr);
  EXPECT_EQ(Search_Dev_Signal_Index_list(-1, 0), nullptr);
  EXPECT_EQ(Search_Dev_Signal_Index_list(2, 0), nullptr);
  EXPECT_EQ(Read_list_dev_string(-1), nullptr);
  EXPECT_EQ(Read_list_dev_string(2), nullptr);
  EXPECT_EQ(Read_list_dev_SignalDepth(-1), 0);
  EXPECT_EQ(Read_list_dev_SignalDepth(5), 0);
}

TEST_F(Registry, IdsDifferingInCaseAreTwoRecords) {
  put("dev", "s");
  put("DEV", "s");
  put("dev", "S");
  EXPECT_EQ(Read_list_dev_Depth(), 2);
  EXPECT_NE(Search_Dev_list("dev"), Search_Dev_list("DEV"));
  // Signal IDs are case-sensitive as well: "s" and "S" are two signals of "dev".
  EXPECT_EQ(Search_Dev_list("dev")->signal_count, 2);
  EXPECT_EQ(Search_Dev_list("Dev"), nullptr);
  EXPECT_EQ(Search_Dev_list("dev "), nullptr) << "no trimming";
}

TEST_F(Registry, SignalLookupFromAnyRecordOnwards) {
  put("D", "a");
  put("D", "b");
  put("D", "c");
  SignalListNode* head = Search_Dev_list("D")->signal_list;
  // The search starts with the given record itself and only goes forward, so it finds everything
  // only when given the list head.
  SignalListNode* b = Search_Dev_Signal_list(head, "b");
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(b->sID, "b");
  EXPECT_EQ(Search_Dev_Signal_list(b, "c"), b->next);
  EXPECT_EQ(Search_Dev_Signal_list(b, "a"), nullptr) << "a lies before the given record";
  EXPECT_EQ(Search_Dev_Signal_list(head, "x"), nullptr);
}

TEST_F(Registry, FourteenCharacterSignalIdIsKeptWhole) {
  // The boundary case: 14 characters are stored whole, while the 20 of the next test lose their
  // last 6.
  const char* id = "ABCDEFGHIJKLMN";
  ASSERT_EQ(std::strlen(id), 14u);
  put("D", id);
  SignalListNode* sig = Search_Dev_Signal_list(Search_Dev_list("D")->signal_list, id);
  ASSERT_NE(sig, nullptr);
  EXPECT_STREQ(sig->sID, id);
}

TEST_F(Registry, LongIdsAreCutBeforeStoreAndLookup) {
  const std::string dev(60, 'd');
  const std::string sig = "S123456789ABCDEFGHIJ";  // 20 characters
  put(dev.c_str(), sig.c_str(), SIG_TYPE_INT, "1");
  // The device ID is cut from 60 to 49 characters and the signal ID to "S123456789ABCD". The
  // lookup has to cut in the same way as the store; comparing the full ID with the stored 49
  // characters would miss and add a second record on every report.
  put(dev.c_str(), sig.c_str(), SIG_TYPE_INT, "2");
  ASSERT_EQ(Read_list_dev_Depth(), 1) << "the repeated long ID finds its record";
  DevListNode* d = Search_Dev_list(dev.c_str());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(std::string(d->Devid), dev.substr(0, 49));
  EXPECT_EQ(d, Search_Dev_list(dev.substr(0, 49).c_str()));
  // These 64 characters share their first 49 with the stored ID, so they name the same device. IDs
  // that differ only after that point cannot be told apart.
  EXPECT_EQ(Search_Dev_list_index((dev + "more").c_str()), 0);
  EXPECT_EQ(d->signal_count, 1);
  SignalListNode* s = Search_Dev_Signal_list(d->signal_list, sig.c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::string(s->sID), sig.substr(0, 14));
  // The value of the second report shows that it updated the existing signal.
  EXPECT_EQ(s->value.iv, 2);
  EXPECT_EQ(GET_property_flag_to_dev_list(0, dev.c_str(), sig.c_str()), 0);
}

TEST_F(Registry, AttributesOfAFreshDeviceAreEmptyTexts) {
  put("D", "s");
  DEV_ATTR* attr = Read_DEV_Attr("D");
  // Attributes never set still give a block that can be read; only an unknown device gives null.
  ASSERT_NE(attr, nullptr);
  EXPECT_STREQ(attr->product, "");
  EXPECT_STREQ(attr->name, "");
  EXPECT_STREQ(attr->psw, "");
}

TEST_F(Registry, AttributeBlockLiesInTheDeviceRecord) {
  put("D", "s");
  SU_UPDATE_Dev_Attribute("D", "prod", "the name", "secret");
  DevListNode* dev = Search_Dev_list("D");
  DEV_ATTR* attr = Read_DEV_Attr("D");
  // DEV_ATTR is laid over the device record from product on, so the two layouts must match from
  // there. The caller gets a view into the record: later updates show through it, and it must not
  // be freed.
  EXPECT_EQ(static_cast<void*>(attr), static_cast<void*>(dev->product));
  EXPECT_STREQ(attr->product, "prod");
  EXPECT_STREQ(attr->name, "the name");
  EXPECT_STREQ(attr->psw, "secret");
  EXPECT_EQ(Read_Dev_ProductInfo("D"), dev->product);
  EXPECT_EQ(registry::product_of("D"), std::optional<std::string>("prod"));
  EXPECT_EQ(registry::product_of("X"), std::nullopt);
}

TEST_F(Registry, AttributeIntakeReplacesAllThree) {
  put("D", "s");
  SU_UPDATE_Dev_Attribute("D", "prod", "a long old name", "secret");
  // A null attribute clears its field instead of leaving the old text in place.
  SU_UPDATE_Dev_Attribute("D", "p2", nullptr, nullptr);
  DEV_ATTR* attr = Read_DEV_Attr("D");
  EXPECT_STREQ(attr->product, "p2");
  // Comparing all 100 bytes catches a clear that only writes a terminator at the front, which a
  // string comparison would accept.
  EXPECT_EQ(std::memcmp(attr->name, std::string(100, '\0').data(), 100), 0)
      << "nothing of the old name stays";
  EXPECT_STREQ(attr->psw, "");
}

TEST_F(Registry, AttributesAreCutToTheirFields) {
  put("D", "s");
  const std::string long_text(150, 'x');
  SU_UPDATE_Dev_Attribute("D", long_text.c_str(), long_text.c_str(), long_text.c_str());
  DEV_ATTR* attr = Read_DEV_Attr("D");
  // Each field keeps its last byte for the terminator: 49 characters of product, 99 of name and
  // psw.
  EXPECT_EQ(std::string(attr->product), long_text.substr(0, 49));
  EXPECT_EQ(std::string(attr->name), long_text.substr(0, 99));
  EXPECT_EQ(std::string(attr->psw), long_text.substr(0, 99));
}

TEST_F(Registry, AttributesOfAnUnknownDeviceAreDropped) {
  // Only a signal report or an append creates a device; attributes that arrive before it are lost,
  // not kept for later.
  SU_UPDATE_Dev_Attribute("D", "p", "n", "w");
  EXPECT_EQ(Read_list_dev_Depth(), 0);
  EXPECT_EQ(Read_DEV_Attr("D"), nullptr);
}

struct MarkCase {
  const char* name;
  int op;  // 0 GET_property_flag_to_dev_list, 1 SET_..._AODO, 2 SET_..._AO
  // The read type for op 0 and the selector for op 1; op 2 ignores it.
  int arg;
  uint32_t bits;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const MarkCase& c, std::ostream* os) { *os << c.name; }

class FlagOperation : public Registry, public ::testing::WithParamInterface<MarkCase> {
 protected:
  // Writes result only for op 0, as the two SET calls report nothing; callers must check it for op
  // 0 alone.
  void apply(const char* dev, const char* sig, int* result) {
    const MarkCase& c = GetParam();
    if (c.op == 0) *result = GET_property_flag_to_dev_list(c.arg, dev, sig);
    if (c.op == 1) SET_param_flag_to_dev_list_AODO(c.arg, dev, sig);
    if (c.op == 2) SET_param_flag_to_dev_list_AO(dev, sig);
  }
};

TEST_P(FlagOperation, SetsItsBitOnKnownSignalsOnly) {
  put("D", "s");
  put("D", "t");
  // 99 is neither the success value 0 nor the miss value -1, so a result left unwritten would be
  // noticed.
  int result = 99;
  apply("D", "s", &result);
  if (GetParam().op == 0) {
    EXPECT_EQ(result, 0);
  }
  EXPECT_EQ(Search_Dev_Signal_Index_list(0, 0)->BITFG, GetParam().bits);
  EXPECT_EQ(Search_Dev_Signal_Index_list(0, 1)->BITFG, 0u);
  // First a known device with an unknown signal, then an unknown device with a known signal ID.
  // Neither may mark a signal, which the checks after the loop confirm for both records.
  for (auto [dev, sig] : {std::pair{"D", "x"}, std::pair{"X", "s"}}) {
    result = 99;
    apply(dev, sig, &result);
    if (GetParam().op == 0) {
      EXPECT_EQ(result, -1);
    }
  }
  EXPECT_EQ(Search_Dev_Signal_Index_list(0, 1)->BITFG, 0u);
  EXPECT_EQ(Search_Dev_Signal_Index_list(0, 0)->BITFG, GetParam().bits);
}

// Reads and writes treat unusual arguments in opposite ways: read type 5 counts as sync, like 1,
// while write selector 2 counts as async, like 0. The case names become part of the test names, so
// they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Table, FlagOperation,
                         ::testing::Values(MarkCase{"ReadType0", 0, 0, FG_READ_ASYNC},
                                           MarkCase{"ReadType1", 0, 1, FG_READ_SYNC},
                                           MarkCase{"ReadType5", 0, 5, FG_READ_SYNC},
                                           MarkCase{"WriteSelector1", 1, 1, FG_WRITE_SYNC},
                                           MarkCase{"WriteSelector0", 1, 0, FG_WRITE_ASYNC},
                                           MarkCase{"WriteSelector2", 1, 2, FG_WRITE_ASYNC},
                                           MarkCase{"Set", 2, 0, FG_SET}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Registry, SearchHaveFlagLooksAtOneDevice) {
  put("D0", "a");
  put("D1", "a");
  put("D1", "b");
  SET_param_flag_to_dev_list_AO("D1", "b");
  EXPECT_EQ(Search_Have_FG_ID(1, FG_SET), 1);
  // One shared bit is enough: b carries only FG_SET, yet the mask with FG_EVENT added still
  // matches. A mask of 0 shares no bit and so finds nothing.
  EXPECT_EQ(Search_Have_FG_ID(1, FG_SET | FG_EVENT), 1);
  EXPECT_EQ(Search_Have_FG_ID(1, FG_EVENT), 0);
  EXPECT_EQ(Search_Have_FG_ID(1, 0), 0);
  EXPECT_EQ(Search_Have_FG_ID(0, FG_SET), 0);
  EXPECT_EQ(Search_Have_FG_ID(2, 0x7f), 0);
  EXPECT_EQ(Search_Have_FG_ID(-1, 0x7f), 0);
  EXPECT_EQ(Search_Dev_Signal_Index_list(1, 1)->BITFG, FG_SET) << "the search changes nothing";
}

TEST_F(Registry, FlagHelpersSetAndClearSingleBits) {
  put("D", "s");
  // The _locked helpers leave locking to the caller. The lock is taken after the intake call and
  // held to the end of the test.
  registry::Lock lock;
  SignalListNode* sig = registry::find_signal_locked(registry::find_device_locked("D"), "s");
  ASSERT_NE(sig, nullptr);
  registry::set_flags_locked(sig, FG_READ_SYNC | FG_CHANGED);
  registry::clear_flags_locked(sig, FG_READ_SYNC);
  EXPECT_EQ(registry::flags_locked(sig), FG_CHANGED);
}

TEST_F(Registry, InternalLookupsUnderTheLock) {
  put("D0", "a", SIG_TYPE_FLOAT, "1");
  put("D1", "b", SIG_TYPE_STRING, "text");
  // Cut to 49 characters this still ends in 47 blanks, so the length limit cannot turn it into
  // "D1".
  const std::string long_id = std::string("D1") + std::string(60, ' ');
  registry::Lock lock;
  EXPECT_EQ(registry::head_locked(), SU_ALL_Devlist);
  EXPECT_EQ(registry::device_count_locked(), 2);
  EXPECT_EQ(registry::device_index_locked("D1"), 1);
  EXPECT_EQ(registry::device_index_locked("nope"), -1);
  EXPECT_EQ(registry::device_at_locked(1), registry::find_device_locked("D1"));
  EXPECT_EQ(registry::device_at_locked(2), nullptr);
  EXPECT_EQ(registry::find_device_locked(long_id), nullptr) << "blanks are part of the ID";
  SignalListNode* b = registry::signal_at_locked(1, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(registry::text_value_locked(b), "text");
  // A signal that is not a text yields an empty string, so its number is never taken for a text
  // pointer.
  EXPECT_STREQ(registry::text_value_locked(registry::signal_at_locked(0, 0)), "");
  EXPECT_EQ(registry::signal_at_locked(1, 1), nullptr);
  // A null device is accepted, so the result of find_device_locked can be passed straight on
  // without a check.
  EXPECT_EQ(registry::find_signal_locked(nullptr, "b"), nullptr);
}

TEST_F(Registry, AppendWithoutAFirstRecordDoesNothing) {
  DevListNode* dev = zeroed<DevListNode>();
  // Without a head there is nothing to link to, and the call does not start a registry list with
  // the record. Both records therefore still belong to the test, which frees them.
  Devlist_add(nullptr, dev);
  SignalListNode* sig = zeroed<SignalListNode>();
  signallist_add(nullptr, sig);
  EXPECT_EQ(SU_ALL_Devlist, nullptr);
  EXPECT_EQ(Read_list_dev_Depth(), 0);
  std::free(dev);
  std::free(sig);
}

TEST_F(Registry, HostAppendedRecordsAreFoundLikeTheirOwn) {
  put("D0", "a");
  DevListNode* dev = zeroed<DevListNode>();
  std::strcpy(dev->Devid, "host");
  Devlist_add(SU_ALL_Devlist, dev);
  EXPECT_EQ(walked_devices(), (std::vector<std::string>{"D0", "host"}));
  EXPECT_EQ(Search_Dev_list("host"), dev);
  EXPECT_EQ(Search_Dev_list_index("host"), 1);
  EXPECT_EQ(Read_list_dev_string(1), dev);
  // Depth stays at 1 although index 1 is valid, so a loop up to the depth would not reach the
  // host's record.
  EXPECT_EQ(Read_list_dev_Depth(), 1) << "the count is the intake's";

  SignalListNode* extra = zeroed<SignalListNode>();
  std::strcpy(extra->sID, "z");
  signallist_add(Search_Dev_list("D0")->signal_list, extra);
  EXPECT_EQ(Search_Dev_Signal_list(Search_Dev_list("D0")->signal_list, "z"), extra);
  EXPECT_EQ(Search_Dev_Signal_Index_list(0, 1), extra);
  EXPECT_EQ(GET_property_flag_to_dev_list(1, "D0", "z"), 0);
  EXPECT_EQ(extra->BITFG, FG_READ_SYNC);

  // The intake carries on behind the host's records.
  put("host", "h1");
  // The new signal has to go behind the host's z. Linking it to a, the last record the intake made
  // itself, would cut z out of the list.
  put("D0", "b");
  put("D2", "c");
  // The host's record had no signals; the intake fills in that same record instead of adding a
  // second device named "host".
  EXPECT_EQ(dev->signal_list, Search_Dev_Signal_Index_list(1, 0));
  EXPECT_EQ(walked_signals(Search_Dev_list("D0")), (std::vector<std::string>{"a", "z", "b"}));
  EXPECT_EQ(walked_devices(), (std::vector<std::string>{"D0", "host", "D2"}));
  EXPECT_EQ(Search_Dev_list_index("D2"), 2);
}

TEST_F(Registry, FirstRecordInListOrderWinsForARepeatedId) {
  put("D0", "a");
  DevListNode* twin = zeroed<DevListNode>();
  std::strcpy(twin->Devid, "D0");
  SignalListNode* twin_sig = zeroed<SignalListNode>();
  std::strcpy(twin_sig->sID, "a");
  twin->signal_list = twin_sig;
  // Appending does not compare IDs, so a second D0 is linked in. ID lookups stop at the first one,
  // and the twin can be reached only by index or by following the links.
  Devlist_add(SU_ALL_Devlist, twin);
  SignalListNode* extra = zeroed<SignalListNode>();
  std::strcpy(extra->sID, "a");
  signallist_add(SU_ALL_Devlist->signal_list, extra);
  EXPECT_EQ(Search_Dev_list("D0"), SU_ALL_Devlist);
  EXPECT_EQ(Search_Dev_list_index("D0"), 0);
  EXPECT_EQ(Search_Dev_Signal_list(SU_ALL_Devlist->signal_list, "a"), SU_ALL_Devlist->signal_list);
  EXPECT_EQ(Search_Dev_Signal_list(twin->signal_list, "a"), twin_sig);
  EXPECT_EQ(Search_Dev_Signal_Index_list(1, 0), twin_sig);
}

TEST_F(Registry, ManyIdsStayFindable) {
  for (int d = 0; d < 50; ++d) {
    for (int s = 0; s < 200; ++s) {
      put(("dev" + std::to_string(d)).c_str(), ("sig" + std::to_string(s)).c_str());
    }
  }
  ASSERT_EQ(Read_list_dev_Depth(), 50);
  for (int d = 0; d < 50; ++d) {
    const std::string dev = "dev" + std::to_string(d);
    ASSERT_EQ(Search_Dev_list_index(dev.c_str()), d);
    DevListNode* node = Search_Dev_list(dev.c_str());
    ASSERT_EQ(node->signal_count, 200);
    // Every seventh signal, 0 to 196, gives 29 lookups per device. Each compares the record found
    // by ID with the one at the position where it was reported.
    for (int s = 0; s < 200; s += 7) {
      const std::string sig = "sig" + std::to_string(s);
      EXPECT_EQ(Search_Dev_Signal_list(node->signal_list, sig.c_str()),
                Search_Dev_Signal_Index_list(d, s));
    }
  }
}

TEST_F(Registry, AppendingALinkedRecordAgainIsIgnored) {
  put("D0", "a");
  put("D0", "b");
  put("D1", "a");
  // Covers the head and the tail at both levels. Linking a tail behind itself would make its next
  // point to itself, and a walk would never end.
  Devlist_add(SU_ALL_Devlist, SU_ALL_Devlist);
  Devlist_add(SU_ALL_Devlist, Search_Dev_list("D1"));
  SignalListNode* head = Search_Dev_list("D0")->signal_list;
  signallist_add(head, head);
  signallist_add(head, head->next);
  EXPECT_EQ(walked_devices(), (std::vector<std::string>{"D0", "D1"}));
  EXPECT_EQ(walked_signals(Search_Dev_list("D0")), (std::vector<std::string>{"a", "b"}));
}

TEST_F(Registry, AppendToTheHostsOwnListJustLinks) {
  DevListNode* a = zeroed<DevListNode>();
  DevListNode* b = zeroed<DevListNode>();
  // For a chain outside the registry the call only sets next. The records stay the caller's, hence
  // the frees below.
  Devlist_add(a, b);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(Search_Dev_list(""), nullptr) << "the host's list is not the registry";
  SignalListNode* s = zeroed<SignalListNode>();
  SignalListNode* t = zeroed<SignalListNode>();
  signallist_add(s, t);
  EXPECT_EQ(s->next, t);
  std::free(a);
  std::free(b);
  std::free(s);
  std::free(t);
}

}  // namespace
