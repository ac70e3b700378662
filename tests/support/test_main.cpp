// The main of every test binary: each case starts on the plug-in's load-time records, so
// a binary passes run whole in one process (and repeated) as well as one case a process.
#include <gtest/gtest.h>

#include "support/plugin_state.h"
#include "support/recorded_messages.h"

namespace {

class FreshPluginState final : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo& /*info*/) override {
    fsulink::testing::reset_plugin_state();
    fsulink::testing::published().clear();
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshPluginState);
  return RUN_ALL_TESTS();
}
