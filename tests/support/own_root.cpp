#include "support/own_root.h"

#include <stdlib.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace fsulink::testing {

std::filesystem::path temporary_directory() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && dir[0] != '\0' ? dir : "/tmp";
}

std::filesystem::path ram_directory() {
  return std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                   : temporary_directory();
}

OwnRoot::OwnRoot() : OwnRoot(temporary_directory()) {}

OwnRoot::OwnRoot(const std::filesystem::path& parent) {
  // An empty FSULINK_ROOT is none, as the plug-in reads it.
  const char* given = std::getenv("FSULINK_ROOT");
  if (given != nullptr && given[0] != '\0') return;
  std::string name = (parent / "fsulink-root-XXXXXX").string();
  if (mkdtemp(name.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary root under " + parent.string() + ": " +
                             std::generic_category().message(errno));
  }
  made_ = name;
  std::error_code ec;
  std::filesystem::create_directories(made_ + "/tmp", ec);
  if (!ec) std::filesystem::create_directories(made_ + "/etc", ec);
  if (ec) {
    std::filesystem::remove_all(made_, ec);
    throw std::runtime_error("cannot make tmp/ and etc/ under " + made_);
  }
  setenv("FSULINK_ROOT", made_.c_str(), 1);
}

OwnRoot::~OwnRoot() {
  if (made_.empty()) return;
  // Left set: a plug-in thread still running while the process ends finds no directory
  // there and writes nothing, rather than fall back to the real files.
  std::error_code ec;
  std::filesystem::remove_all(made_, ec);
}

}  // namespace fsulink::testing
