/*
 * Moves the plug-in's fixed paths into a fresh directory under /tmp for the life of one object.
 * The constructor saves the current FSULINK_ROOT before it overwrites it, and the destructor
 * restores that value before it deletes the tree. In between, the file helpers put root_ in front
 * of the path they are given.
 */
#include "support/temp_root.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fsulink::testing {

TempRoot::TempRoot() {
  if (const char* previous = std::getenv("FSULINK_ROOT")) previous_root_ = previous;
  // mkdtemp writes the chosen name over the six X's, so this must be a writable array and not a
  // string literal.
  char tmpl[] = "/tmp/fsulink-test-XXXXXX";
  const char* made = mkdtemp(tmpl);
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = made;
  std::filesystem::create_directories(root_ + "/tmp");
  std::filesystem::create_directories(root_ + "/etc");
  setenv("FSULINK_ROOT", root_.c_str(), 1);
}

TempRoot::~TempRoot() {
  if (previous_root_) {
    setenv("FSULINK_ROOT", previous_root_->c_str(), 1);
  } else {
    unsetenv("FSULINK_ROOT");
  }
  // With an error_code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

std::string TempRoot::path(const std::string& real_path) const { return root_ + real_path; }

void TempRoot::write(const std::string& real_path, const std::string& content) const {
  std::ofstream out(path(real_path), std::ios::binary | std::ios::trunc);
  out << content;
}

std::string TempRoot::read(const std::string& real_path) const {
  std::ifstream in(path(real_path), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TempRoot::exists(const std::string& real_path) const {
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  struct stat st {};
  return ::lstat(path(real_path).c_str(), &st) == 0;
}

}  // namespace fsulink::testing
