#include "logging/archive_generations.h"

#include <unistd.h>

#include <cstdio>

namespace fsulink::logging {

namespace {

constexpr const char kSuffix[] = ".zip";

}  // namespace

std::string archive_generation(const std::string& newest, unsigned age) {
  if (age == 0) return newest;
  const size_t suffix = sizeof kSuffix - 1;
  const bool zip =
      newest.size() >= suffix && newest.compare(newest.size() - suffix, suffix, kSuffix) == 0;
  const std::string stem = zip ? newest.substr(0, newest.size() - suffix) : newest;
  return stem + "." + std::to_string(age) + kSuffix;
}

void shift_archives(const std::string& newest, unsigned count) {
  count = count == 0 ? 1 : count > kMaxLogArchives ? kMaxLogArchives : count;
  // unlink and rename act on the name itself: a link planted at one is moved or removed,
  // never followed.
  for (unsigned age = count - 1; age < kMaxLogArchives; ++age) {
    if (age > 0) ::unlink(archive_generation(newest, age).c_str());
  }
  for (unsigned age = count - 1; age > 0; --age) {
    ::rename(archive_generation(newest, age - 1).c_str(), archive_generation(newest, age).c_str());
  }
}

}  // namespace fsulink::logging
