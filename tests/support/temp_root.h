#pragma once
// A temporary root for every fixed path of the plug-in: FSULINK_ROOT points at it, with
// the tmp/ and etc/ directories made, and it is removed again when the test ends.
#include <gtest/gtest.h>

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
};

// A fixture that gives each test its own temporary root.
class TempRootTest : public ::testing::Test {
 protected:
  TempRoot temp_root;
};

}  // namespace fsulink::testing
