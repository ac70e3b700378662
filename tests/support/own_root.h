#pragma once
// A root of the process's own for the plug-in's fixed paths when none is given: a test
// binary or a benchmark run by hand, without FSULINK_ROOT, would otherwise write the
// plug-in's real files (/tmp/mqtt_run.log and the rest). The root is a fresh directory
// under the temporary directory ($TMPDIR, else /tmp) or under a parent of the caller's
// choice, with its tmp/ and etc/ made; FSULINK_ROOT points at it until the object goes,
// which removes it. A given FSULINK_ROOT (not empty) is used as it is.
//
// The tests' main and the benchmarks' mains hold one for the whole run.
#include <filesystem>
#include <string>

namespace fsulink::testing {

class OwnRoot {
 public:
  // Throws std::runtime_error when the directory cannot be made: better no run than one
  // that writes the real files.
  OwnRoot();
  explicit OwnRoot(const std::filesystem::path& parent);
  ~OwnRoot();
  OwnRoot(const OwnRoot&) = delete;
  OwnRoot& operator=(const OwnRoot&) = delete;

  // The directory made, or empty when FSULINK_ROOT was given.
  const std::string& made() const { return made_; }

 private:
  std::string made_;
};

// The temporary directory: $TMPDIR when set and not empty, else /tmp.
std::filesystem::path temporary_directory();

// A directory in RAM, as the unit's /tmp is: /dev/shm where there is one, else the
// temporary directory.
std::filesystem::path ram_directory();

}  // namespace fsulink::testing
