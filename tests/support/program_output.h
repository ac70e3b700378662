#pragma once
// Runs a tool for a test and returns what it printed on standard output, or nullopt
// when it could not run or exited with a non-zero status.
#include <optional>
#include <string>
#include <vector>

namespace fsulink::testing {

std::optional<std::string> program_output(const std::vector<std::string>& argv);

// The full path of a program on PATH, or an empty text.
std::string find_on_path(const std::string& name);

// Sets an environment variable for the life of the object and restores it after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace fsulink::testing
