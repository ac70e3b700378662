// Broker name to dotted address: literals taken as they are, names through the resolver,
// and a default route over ppp0 when a lookup fails while the cellular link is up.
#include "network/name_resolution.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsulink.h"
#include "records/exported_records.h"
#include "support/fake_route.h"
#include "support/run_log_entries.h"
#include "support/scripted_interfaces.h"
#include "support/temp_root.h"

using fsulink::network::host_ip_from_name;
using fsulink::network::host_to_ip;
using fsulink::network::Lookup;
using fsulink::testing::FakeRoute;
using fsulink::testing::run_log_entries;
using fsulink::testing::RunLogEntry;
using fsulink::testing::ScriptedInterfaces;
using fsulink::testing::TempRootTest;

namespace {

constexpr char kLookupTag[] = "Get_HostipFromName";
// The top-level domain "invalid" is reserved and never delegated, so the lookup fails on whatever
// network the tests run.
constexpr char kUnresolvable[] = "fsulink-broker.invalid";

// Keeps only the text of each entry, in log order, so that one comparison checks wording, number
// and order together.
std::vector<std::string> texts(const std::vector<RunLogEntry>& entries) {
  std::vector<std::string> out;
  for (const RunLogEntry& e : entries) out.push_back(e.text);
  return out;
}

class NameResolution : public TempRootTest {
 protected:
  FakeRoute route{temp_root.root()};
  ScriptedInterfaces nics;
};

// The second text shows how loose the format check is: four numbers at the front are enough, and
// the trailing "abc" is handed back with them.
TEST_F(NameResolution, DottedAddressIsUsedWithoutLookup) {
  EXPECT_STREQ(Host_To_IP("10.1.2.3"), "10.1.2.3");
  EXPECT_STREQ(Host_To_IP("1.2.3.4abc"), "1.2.3.4abc");
  EXPECT_TRUE(run_log_entries(kLookupTag).empty());
  EXPECT_EQ(nics.queries(), 0);
}

// With three parts the last one fills the low 16 bits, so the 2 becomes 0.2 and the address
// 10.1.0.2.
TEST_F(NameResolution, TextsFailingTheFormatCheckAreLookedUpAsNames) {
  // The resolver reads "10.1.2" in its short numeric form.
  EXPECT_STREQ(Host_To_IP("10.1.2"), "10.1.0.2");
  EXPECT_EQ(texts(run_log_entries(kLookupTag)),
            std::vector<std::string>{"获取域名(10.1.2)的IP：10.1.0.2"});
}

TEST_F(NameResolution, LocalhostResolves) {
  // Sixteen bytes hold the longest dotted address, 15 characters, and its terminator.
  char out[16] = "untouched";
  EXPECT_EQ(Get_HostipFromName("localhost", out), 0);
  EXPECT_STREQ(out, "127.0.0.1");
  EXPECT_STREQ(Host_To_IP("localhost"), "127.0.0.1");
  const std::vector<RunLogEntry> entries = run_log_entries(kLookupTag);
  // One entry for each of the two calls: Host_To_IP logs its lookup under the same tag.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].text, "获取域名(localhost)的IP：127.0.0.1");
}

// A null argument gives -1, apart from the -2 of a failed lookup, and is turned down before
// anything is logged.
TEST_F(NameResolution, NullNameIsRefusedWithoutLog) {
  char out[16] = {};
  EXPECT_EQ(Get_HostipFromName(nullptr, out), -1);
  EXPECT_EQ(Get_HostipFromName("localhost", nullptr), -1);
  EXPECT_STREQ(Host_To_IP(nullptr), "");
  EXPECT_TRUE(run_log_entries(kLookupTag).empty());
}

// No address is scripted for ppp0 here, which stands for the link being down, so the failure must
// leave the routes alone.
TEST_F(NameResolution, UnresolvableNameWithLinkDownOnlyLogsTheFailure) {
  Lookup found = host_ip_from_name(kUnresolvable, nics);
  EXPECT_EQ(found.code, -2);
  EXPECT_EQ(found.address, "");
  EXPECT_EQ(texts(run_log_entries(kLookupTag)),
            std::vector<std::string>{"获取域名(fsulink-broker.invalid)失败"});
  EXPECT_TRUE(route.calls().empty());
  // Comes last because this lookup fails too and would add to the log entries compared above.
  EXPECT_EQ(host_to_ip(kUnresolvable, nics), "");
}

TEST_F(NameResolution, UnresolvableNameWithLinkUpAddsDefaultRouteEveryTime) {
  // An address on ppp0 is what makes the link count as up.
  nics.set("ppp0", "10.64.0.9");
  EXPECT_EQ(host_ip_from_name(kUnresolvable, nics).code, -2);
  // The repeat shows that an earlier route is not remembered: each failure runs the command again
  // and logs two entries, the route one first.
  EXPECT_EQ(host_ip_from_name(kUnresolvable, nics).code, -2);
  const std::vector<std::string> default_route{"add", "default", "dev", "ppp0"};
  EXPECT_EQ(route.calls(), (std::vector<std::vector<std::string>>{default_route, default_route}));
  const std::string added =
      "获取域名(fsulink-broker.invalid)失败;添加ROUTE：route add default dev ppp0";
  const std::string failed = "获取域名(fsulink-broker.invalid)失败";
  EXPECT_EQ(texts(run_log_entries(kLookupTag)),
            (std::vector<std::string>{added, failed, added, failed}));
}

// On failure the caller's buffer keeps its old content, so the return code has to be checked
// before the buffer is read.
TEST_F(NameResolution, ExportedLookupOfUnresolvableNameGivesMinusTwo) {
  char out[16] = "untouched";
  EXPECT_EQ(Get_HostipFromName(kUnresolvable, out), -2);
  EXPECT_STREQ(out, "untouched");
  EXPECT_STREQ(Host_To_IP(kUnresolvable), "");
}

TEST_F(NameResolution, BrokerUpdateStoresTheAddressOrKeepsTheOldOne) {
  fsulink::records::set_broker("localhost", 1883);
  EXPECT_EQ(MQTT_HTTP_UPDATE(), 0);
  EXPECT_EQ(fsulink::records::mqtt_host(), "127.0.0.1");

  fsulink::records::set_broker(kUnresolvable, 1883);
  EXPECT_EQ(MQTT_HTTP_UPDATE(), -1);
  // Still the address from the first update: a failed lookup returns -1 and does not overwrite the
  // stored one.
  EXPECT_EQ(fsulink::records::mqtt_host(), "127.0.0.1");

  EXPECT_EQ(texts(run_log_entries("MQTT_HTTP_UPDATE")),
            (std::vector<std::string>{"APP_PAR.MQTT_HOST=127.0.0.1",
                                      "(fsulink-broker.invalid )to ip Fail"}));
}

}  // namespace
