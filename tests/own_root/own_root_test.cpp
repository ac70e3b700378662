// Run by own_root_check.sh only, with FSULINK_ROOT unset and TMPDIR at a directory of the
// check's own: the tests' main has made a root of the binary's own there, and what the
// plug-in writes (its run log) goes under it, not into the real /tmp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "logging/run_log.h"
#include "platform/paths.h"

namespace {

namespace fs = std::filesystem;

TEST(OwnRoot, ThePluginsFilesGoUnderARootOfTheBinarysOwnInTheTemporaryDirectory) {
  const char* root = std::getenv("FSULINK_ROOT");
  const char* tmpdir = std::getenv("TMPDIR");
  ASSERT_NE(root, nullptr);
  ASSERT_NE(tmpdir, nullptr) << "run by own_root_check.sh, which sets TMPDIR";
  EXPECT_EQ(fs::path(root).parent_path(), fs::path(tmpdir));
  EXPECT_TRUE(fs::is_directory(fs::path(root) / "tmp"));
  EXPECT_TRUE(fs::is_directory(fs::path(root) / "etc"));

  const std::string log = fsulink::logging::run_log_path();
  EXPECT_EQ(log, std::string(root) + "/tmp/mqtt_run.log");
  EXPECT_EQ(fsulink::platform::system_path("/etc/mqtt_par.set"),
            std::string(root) + "/etc/mqtt_par.set");
  const fsulink::logging::RunLogText entry{"OwnRoot", __LINE__, "written under the own root"};
  fsulink::logging::write_run_log_entries(&entry, 1);
  EXPECT_TRUE(fs::is_regular_file(log));
}

}  // namespace
