#include "logging/zip_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/files.h"

namespace fsulink::logging {

namespace {

// The end-of-central-directory record: signature, disk numbers, member counts, size and
// offset of the central directory, comment length, then the comment (at most 65535).
constexpr size_t kEndRecord = 22;
constexpr size_t kMaxComment = 65535;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr size_t kZip64Locator = 20;
constexpr uint32_t kZip64Marker = 0xffffffff;

uint32_t le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
uint32_t le32(const unsigned char* p) {
  return le16(p) | (static_cast<uint32_t>(le16(p + 2)) << 16);
}

bool read_at(int fd, void* buf, size_t len, off_t at) {
  auto* p = static_cast<char*>(buf);
  while (len > 0) {
    const ssize_t n = ::pread(fd, p, len, at);
    if (n <= 0) return false;
    p += n;
    at += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// The record at pos of tail (which ends where the file ends, at file offset end).
bool record_is_complete(const std::vector<unsigned char>& tail, size_t pos, uint64_t end) {
  const unsigned char* r = tail.data() + pos;
  if (le32(r) != kEndSignature) return false;
  if (pos + kEndRecord + le16(r + 20) != tail.size()) return false;
  const uint64_t record_at = end - (tail.size() - pos);
  const uint32_t members = le16(r + 10);
  const uint32_t cd_size = le32(r + 12);
  const uint32_t cd_offset = le32(r + 16);
  if (cd_size == kZip64Marker || cd_offset == kZip64Marker) {
    // Too large for this record: a zip64 locator stands right before it.
    return pos >= kZip64Locator &&
           le32(tail.data() + pos - kZip64Locator) == kZip64LocatorSignature;
  }
  return members > 0 && static_cast<uint64_t>(cd_offset) + cd_size <= record_at;
}

}  // namespace

bool zip_archive_complete(const std::string& path) {
  platform::UniqueFd fd = platform::open_file(path, O_RDONLY | O_NONBLOCK);
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const auto size = static_cast<uint64_t>(st.st_size);
  if (size < kEndRecord) return false;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(size, kEndRecord + kMaxComment));
  std::vector<unsigned char> tail(want);
  if (!read_at(fd.get(), tail.data(), want, static_cast<off_t>(size - want))) return false;
  for (size_t pos = want - kEndRecord + 1; pos-- > 0;) {
    if (record_is_complete(tail, pos, size)) return true;
  }
  return false;
}

}  // namespace fsulink::logging
