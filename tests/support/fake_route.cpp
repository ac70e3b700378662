/*
 * Puts a shell script named route first on PATH, which appends its arguments and an end marker to
 * a file that calls() parses back.
 */
#include "support/fake_route.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fsulink::testing {

namespace {

constexpr char kEndOfCall[] = "<end of call>";

}  // namespace

FakeRoute::FakeRoute(const std::string& dir) : record_(dir + "/route-calls") {
  const std::string bin = dir + "/bin";
  std::filesystem::create_directories(bin);
  const std::string script = bin + "/route";
  {
    // The inner scope closes the script before it can be run; a file still open for writing cannot
    // be executed.
    std::ofstream out(script, std::ios::trunc);
    out << "#!/bin/sh\n"
        << "for arg in \"$@\"; do printf '%s\\n' \"$arg\" >> '" << record_ << "'; done\n"
        << "printf '%s\\n' '" << kEndOfCall << "' >> '" << record_ << "'\n";
  }
  if (::chmod(script.c_str(), 0755) != 0) throw std::runtime_error("chmod of fake route failed");
  const char* path = std::getenv("PATH");
  old_path_ = path != nullptr ? path : "";
  setenv("PATH", (bin + ":" + old_path_).c_str(), 1);
}

FakeRoute::~FakeRoute() { setenv("PATH", old_path_.c_str(), 1); }

std::vector<std::vector<std::string>> FakeRoute::calls() const {
  std::vector<std::vector<std::string>> out;
  std::ifstream in(record_);
  std::vector<std::string> call;
  for (std::string line; std::getline(in, line);) {
    // The arguments add and default followed by the marker give one call of two strings; a marker
    // alone gives an empty call.
    if (line == kEndOfCall) {
      out.push_back(std::move(call));
      call.clear();
    } else {
      call.push_back(line);
    }
  }
  return out;
}

}  // namespace fsulink::testing
