// The main of every test binary: each case starts on the plug-in's load-time records, so
// a binary passes run whole in one process (and repeated) as well as one case a process.
// Run without FSULINK_ROOT (by hand rather than by CTest), the binary works under a root
// of its own, never in the real /tmp.
#include <gtest/gtest.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "support/own_root.h"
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
  std::unique_ptr<fsulink::testing::OwnRoot> root;
  try {
    root = std::make_unique<fsulink::testing::OwnRoot>();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshPluginState);
  return RUN_ALL_TESTS();
}
