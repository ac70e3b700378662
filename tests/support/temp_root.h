#pragma once
// A temporary root for every fixed path of the plug-in: FSULINK_ROOT points at it, with
// the tmp/ and etc/ directories made, and it is removed again when the test ends. The
// previous FSULINK_ROOT is put back then, not cleared: a plug-in thread that outlives the
// test (the start call's threads run until the process ends) keeps writing under the
// suite's own root (set by CTest for every test), never into the real /tmp.
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace fsulink::testing {

class TempRoot {
 public:
  TempRoot();
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::string& root() const { return root_; }
  // root + real path, as the plug-in opens it.
  std::string path(const std::string& real_path) const;
  void write(const std::string& real_path, const std::string& content) const;
  std::string read(const std::string& real_path) const;
  bool exists(const std::string& real_path) const;

 private:
  std::string root_;
  std::optional<std::string> previous_root_;
};

// A fixture that gives each test its own temporary root.
class TempRootTest : public ::testing::Test {
 protected:
  TempRoot temp_root;
};

}  // namespace fsulink::testing
