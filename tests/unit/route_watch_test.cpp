// Host routes over ppp0 follow its address: set on the first address and after every
// change or loss, each address handed to route as one argument.
#include "network/route_watch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "fsulink.h"
#include "platform/clock.h"
#include "records/exported_records.h"
#include "support/fake_route.h"
#include "support/manual_clock.h"
#include "support/run_log_entries.h"
#include "support/scripted_interfaces.h"
#include "support/temp_root.h"

using fsulink::network::RouteWatch;
using fsulink::testing::FakeRoute;
using fsulink::testing::run_log_entries;
using fsulink::testing::RunLogEntry;
using fsulink::testing::ScriptedInterfaces;
using fsulink::testing::TempRootTest;
using Calls = std::vector<std::vector<std::string>>;

namespace {

constexpr char kBroker[] = "192.0.2.10";
constexpr char kRegistration[] = "198.51.100.7";

// One inner list holds the arguments of one route call. The delete comes first, so an older route
// to the address is gone before the new one is added; the full netmask limits the route to that
// single host.
Calls route_pair(const std::string& address) {
  return {{"delete", address},
          {"add", "-net", address, "netmask", "255.255.255.255", "dev", "ppp0"}};
}

Calls joined(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The run log holds one such line per address; the delete that precedes the add is not logged.
std::string add_text(const std::string& address) {
  return "route add -net " + address + " netmask 255.255.255.255 dev ppp0";
}

// A host longer than the field is cut without notice, so a test with a long one has to check the
// size first.
void set_registration_host(const std::string& host) {
  std::snprintf(APP_PAR.reg_host, sizeof APP_PAR.reg_host, "%s", host.c_str());
}

class RouteWatchTest : public TempRootTest {
 protected:
  FakeRoute route{temp_root.root()};
  ScriptedInterfaces nics;
  // Starts with no address remembered, so the first one it sees counts as a change.
  RouteWatch watch;
};

struct Step {
  std::optional<std::string> ppp0;  // nullopt: the link has no address
  // Result of check_once: -1 without an address, 1 when it is unchanged, 2 when it is new or has
  // changed.
  int seen;
  bool routes_set;
};

TEST_F(RouteWatchTest, RoutesFollowTheAddressOfPpp0) {
  fsulink::records::set_mqtt_host(kBroker);
  const Step steps[] = {
      {std::nullopt, -1, false},  // link not up yet
      {"10.64.0.1", 2, true},     // first address seen
      {"10.64.0.1", 1, false},    // unchanged
      {std::nullopt, -1, false},  // link dropped: the address is forgotten
      {"10.64.0.1", 2, true},     // the same address back counts as a change
      {"10.64.0.2", 2, true},     // new address
      {"10.64.0.2", 1, false},
  };
  // calls() returns the whole history, so the expected list grows by one pair with each change and
  // stays equal on quiet steps. The seven steps end with three pairs, six calls.
  Calls expected;
  int step = 0;
  for (const Step& s : steps) {
    if (s.ppp0) {
      nics.set("ppp0", *s.ppp0);
    } else {
      nics.drop("ppp0");
    }
    EXPECT_EQ(watch.check_once(nics), s.seen) << "step " << step;
    if (s.routes_set) expected = joined(expected, route_pair(kBroker));
    EXPECT_EQ(route.calls(), expected) << "step " << step;
    ++step;
  }
  const std::vector<RunLogEntry> logged = run_log_entries("ROUTE");
  // One entry for each of the three steps that set routes; steps without a change add nothing.
  ASSERT_EQ(logged.size(), 3u);
  for (const RunLogEntry& e : logged) {
    EXPECT_EQ(e.line, 2);
    EXPECT_EQ(e.text, add_text(kBroker));
  }
}

TEST_F(RouteWatchTest, RegistrationServerGetsItsOwnRoutesWhenItsAddressDiffers) {
  fsulink::records::set_mqtt_host(kBroker);
  set_registration_host(kRegistration);
  nics.set("ppp0", "10.64.0.1");
  EXPECT_EQ(watch.check_once(nics), 2);
  // The broker's pair comes first, then the registration server's, and the log keeps the same
  // order.
  EXPECT_EQ(route.calls(), joined(route_pair(kBroker), route_pair(kRegistration)));
  const std::vector<RunLogEntry> logged = run_log_entries("ROUTE");
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].text, add_text(kBroker));
  EXPECT_EQ(logged[1].text, add_text(kRegistration));
}

TEST_F(RouteWatchTest, RegistrationServerAtTheBrokerAddressSharesItsRoute) {
  fsulink::records::set_mqtt_host(kBroker);
  set_registration_host(kBroker);
  nics.set("ppp0", "10.64.0.1");
  watch.check_once(nics);
  // One pair, not two: a second one would delete the route just added only to add it again.
  EXPECT_EQ(route.calls(), route_pair(kBroker));
}

TEST_F(RouteWatchTest, EmptyAddressesAreSkipped) {
  struct Case {
    const char* broker;
    const char* registration;
    Calls calls;
  };
  const Case cases[] = {
      {"", "", {}},  // the first check came before the broker was resolved
      {kBroker, "", route_pair(kBroker)},
      {"", kRegistration, route_pair(kRegistration)},
  };
  for (const Case& c : cases) {
    // Every case gets its own directory, numbered by its position in the array, so calls of
    // earlier cases are not counted. A new RouteWatch makes the same ppp0 address a first one
    // again.
    FakeRoute fresh(temp_root.root() + "/" + std::to_string(&c - cases));
    RouteWatch first_look;
    fsulink::records::set_mqtt_host(c.broker);
    set_registration_host(c.registration);
    nics.set("ppp0", "10.64.0.1");
    // 2 reports the change of address, not that routes were set: the first case returns it without
    // a single route call.
    EXPECT_EQ(first_look.check_once(nics), 2);
    EXPECT_EQ(fresh.calls(), c.calls)
        << "broker '" << c.broker << "', registration '" << c.registration << "'";
  }
  // The member log spans all cases: 0 + 1 + 1 entries.
  EXPECT_EQ(run_log_entries("ROUTE").size(), 2u);
}

TEST_F(RouteWatchTest, AddressWithShellMetacharactersIsOneArgument) {
  const std::string hostile = "1.2.3.4 $(touch pwned);touch pwned";
  // If the text did not fit, set_registration_host would cut it and the comparison below would
  // expect characters that were never stored.
  ASSERT_LT(hostile.size(), sizeof APP_PAR.reg_host);
  // A shell running the text would create the file in the working directory, so that is moved to
  // where the last check looks.
  ASSERT_EQ(chdir(temp_root.root().c_str()), 0);
  fsulink::records::set_mqtt_host(kBroker);
  set_registration_host(hostile);
  nics.set("ppp0", "10.64.0.1");
  watch.check_once(nics);
  EXPECT_EQ(route.calls(), joined(route_pair(kBroker), route_pair(hostile)));
  EXPECT_FALSE(temp_root.exists("/pwned"));
}

TEST_F(RouteWatchTest, LooksEveryTenSeconds) {
  fsulink::records::set_mqtt_host(kBroker);
  nics.set("ppp0", "10.64.0.1");
  fsulink::testing::ManualClock clock(1000);
  watch.run(clock, nics, 3);
  // Three rounds of 10 s take the clock from 1000 to 1030, so the wait follows the last check too.
  // The address is queried three times but is new only once, which leaves one pair of calls.
  EXPECT_EQ(clock.now_sec(), 1030);
  EXPECT_EQ(nics.queries(), 3);
  EXPECT_EQ(route.calls(), route_pair(kBroker));
}

}  // namespace
