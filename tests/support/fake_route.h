#pragma once
// A stand-in for the system's route tool: a shell script placed first on PATH that records
// every call, one argument per line, so a test sees exactly the argument vector the
// plug-in ran. PATH is restored when it goes.
#include <string>
#include <vector>

namespace fsulink::testing {

class FakeRoute {
 public:
  // Installs the script under dir/bin and records into dir/route-calls.
  explicit FakeRoute(const std::string& dir);
  ~FakeRoute();
  FakeRoute(const FakeRoute&) = delete;
  FakeRoute& operator=(const FakeRoute&) = delete;

  // The arguments of each call so far, in order (without the program name).
  std::vector<std::vector<std::string>> calls() const;

 private:
  std::string record_;
  std::string old_path_;
};

}  // namespace fsulink::testing
