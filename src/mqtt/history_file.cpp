/*
 * Turns one snapshot into the bytes of its file and back, and builds and parses the file names
 * that carry its time. Writing passes the header, lengths and frames through one running hash,
 * whose value closes the file. Reading takes the header first, works out from it what the frames
 * would cost in memory, and only then chooses between keeping them and merely hashing them. The
 * header and frame steps share one Reader, whose hash and count of bytes left decide at the end
 * whether the file is whole.
 */
#include "mqtt/history_file.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/files.h"

namespace fsulink::mqtt {

namespace {

constexpr char kMagic[] = "FSUH";
constexpr uint32_t kFormatVersion = 1;
constexpr char kNameStart[] = "snap-";
constexpr char kNameEnd[] = ".fsh";
constexpr size_t kTimeDigits = 20;
constexpr size_t kSuffixDigits = 8;
// "snap-" + 20 digits + "-" + 8 hex digits + ".fsh"
constexpr size_t kNameBytes =
    sizeof kNameStart - 1 + kTimeDigits + 1 + kSuffixDigits + sizeof kNameEnd - 1;
// A frame skipped rather than kept is read through a buffer of this size.
constexpr size_t kSkipChunk = 65536;

// The value depends on the order of the bytes, not on how they are split between calls, so the
// writer's pieces and the reader's chunks give the same sum.
class Fnv1a64 {
 public:
  void add(std::string_view bytes) {
    for (const char c : bytes) {
      // Without the cast a byte of 0x80 or more would be sign-extended where char is signed, and
      // change the upper bits of the hash too.
      hash_ ^= static_cast<unsigned char>(c);
      hash_ *= 0x100000001b3ULL;
    }
  }
  uint64_t value() const { return hash_; }

 private:
  uint64_t hash_ = 0xcbf29ce484222325ULL;
};

// Low byte first: 0x0102 in 4 bytes becomes 02 01 00 00. Higher bytes that do not fit are cut
// silently, so callers check the range first.
void put_le(std::string& out, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

uint64_t get_le(std::string_view in, size_t at, size_t bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < bytes; ++i) {
    value |= uint64_t{static_cast<unsigned char>(in[at + i])} << (8 * i);
  }
  return value;
}

// Writes bytes and adds them to the checksum.
bool put(int fd, Fnv1a64& sum, std::string_view bytes) {
  sum.add(bytes);
  return platform::write_all(fd, bytes.data(), bytes.size());
}

bool all_of_class(std::string_view text, const char* chars) {
  return text.find_first_not_of(chars) == std::string_view::npos;
}

// Reads a file of known size from its start, every byte taken added to the checksum.
class Reader {
 public:
  Reader(int fd, uint64_t size) : fd_(fd), left_(size) {}

  // Exactly n bytes; nullopt when the file holds fewer (or a read fails).
  std::optional<std::string> take(size_t n) {
    // Refused before anything is read, so a damaged length cannot ask for more than the file has
    // left.
    if (n > left_) return std::nullopt;
    std::optional<std::string> bytes = platform::read_up_to(fd_, n);
    if (!bytes || bytes->size() != n) return std::nullopt;
    sum_.add(*bytes);
    left_ -= n;
    return bytes;
  }
  // Reads n bytes into the checksum only.
  bool skip(size_t n) {
    // 150000 bytes go as 65536, 65536 and 18928, so a skipped frame needs only one chunk of memory
    // at a time.
    while (n > 0) {
      const size_t step = n < kSkipChunk ? n : kSkipChunk;
      if (!take(step)) return false;
      n -= step;
    }
    return true;
  }
  uint64_t left() const { return left_; }
  uint64_t sum() const { return sum_.value(); }

 private:
  int fd_;
  uint64_t left_;
  Fnv1a64 sum_;
};

// The frames, each kept or only checked; the problem, or empty.
std::string read_frames(Reader& in, uint32_t count, HistoryFileContent& out) {
  for (uint32_t i = 0; i < count; ++i) {
    std::optional<std::string> length = in.take(4);
    if (!length) return "truncated";
    const uint64_t length_bytes = get_le(*length, 0, 4);
    // The closing checksum is kept out of the frames' reach: with 20 bytes left, a length of 12
    // passes and 13 is refused. The sum is 64-bit, so even the largest length cannot wrap it.
    if (length_bytes + kHistoryChecksumBytes > in.left()) {
      return "truncated (a frame runs past the end)";
    }
    const auto bytes = static_cast<size_t>(length_bytes);
    if (!out.kept) {
      if (!in.skip(bytes)) return "truncated";
      continue;
    }
    std::optional<std::string> frame = in.take(bytes);
    if (!frame) return "truncated";
    out.frames.push_back(std::move(*frame));
  }
  return {};
}

// The header's problem, or empty; fills the taken second, the count and the charge.
std::string read_header(Reader& in, uint64_t size, uint32_t* count, HistoryFileContent& out) {
  std::optional<std::string> header = in.take(kHistoryHeaderBytes);
  if (!header) return "truncated (shorter than its header)";
  if (header->compare(0, 4, kMagic) != 0 || get_le(*header, 4, 4) != kFormatVersion) {
    return "not a snapshot file of this format";
  }
  out.taken_sec = static_cast<int64_t>(get_le(*header, 8, 8));
  *count = static_cast<uint32_t>(get_le(*header, 16, 4));
  // Everything but the frame bytes: 20 + 8 + 8 = 36 for two frames, so a file of 136 bytes holds
  // 100 bytes of frames. The check below must precede the subtraction, which would wrap for a
  // smaller file.
  const uint64_t framing = kHistoryHeaderBytes + uint64_t{4} * *count + kHistoryChecksumBytes;
  if (size < framing) return "truncated (shorter than its frame count needs)";
  const uint64_t charge = size - framing + uint64_t{kHistoryFrameCharge} * *count;
  // Where size_t has 32 bits the charge is capped, since a wrapped one could look small enough to
  // keep.
  out.charge = charge > std::numeric_limits<size_t>::max() ? std::numeric_limits<size_t>::max()
                                                           : static_cast<size_t>(charge);
  return {};
}

}  // namespace

std::string history_file_name(int64_t taken_sec, uint32_t suffix) {
  char name[kNameBytes + 1];
  std::snprintf(name, sizeof name, "%s%020" PRId64 "-%08" PRIx32 "%s", kNameStart, taken_sec,
                suffix, kNameEnd);
  return name;
}

std::optional<HistoryFileName> parse_history_file_name(std::string_view name) {
  HistoryFileName parsed;
  constexpr size_t kTempBytes = sizeof kHistoryTempEnding - 1;
  // The size is compared first because substr throws when its start lies past the end.
  if (name.size() == kNameBytes + kTempBytes && name.substr(kNameBytes) == kHistoryTempEnding) {
    parsed.temporary = true;
    name = name.substr(0, kNameBytes);
  }
  constexpr size_t kTimeAt = sizeof kNameStart - 1;
  constexpr size_t kSuffixAt = kTimeAt + kTimeDigits + 1;
  if (name.size() != kNameBytes || name.substr(0, kTimeAt) != kNameStart ||
      name[kSuffixAt - 1] != '-' || name.substr(kSuffixAt + kSuffixDigits) != kNameEnd ||
      !all_of_class(name.substr(kTimeAt, kTimeDigits), "0123456789") ||
      !all_of_class(name.substr(kSuffixAt, kSuffixDigits), "0123456789abcdef")) {
    return std::nullopt;
  }
  uint64_t sec = 0;
  for (const char c : name.substr(kTimeAt, kTimeDigits)) {
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, as 20 digits can exceed int64_t: a final 7 in 9223372036854775807
    // passes, an 8 is refused.
    if (sec > (uint64_t{std::numeric_limits<int64_t>::max()} - digit) / 10) return std::nullopt;
    sec = sec * 10 + digit;
  }
  parsed.taken_sec = static_cast<int64_t>(sec);
  return parsed;
}

bool write_history_file(int fd, int64_t taken_sec, const std::vector<std::string>& frames) {
  constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();
  bool fits = frames.size() <= kMax32;
  // All sizes are checked before the first write, so a refused snapshot leaves fd untouched.
  for (const std::string& f : frames) fits = fits && f.size() <= kMax32;
  if (!fits) {
    errno = EOVERFLOW;
    return false;
  }
  Fnv1a64 sum;
  std::string header(kMagic, 4);
  put_le(header, kFormatVersion, 4);
  put_le(header, static_cast<uint64_t>(taken_sec), 8);
  put_le(header, frames.size(), 4);
  bool ok = put(fd, sum, header);
  for (size_t i = 0; ok && i < frames.size(); ++i) {
    std::string length;
    put_le(length, frames[i].size(), 4);
    ok = put(fd, sum, length) && put(fd, sum, frames[i]);
  }
  std::string checksum;
  put_le(checksum, sum.value(), kHistoryChecksumBytes);
  return ok && platform::write_all(fd, checksum.data(), checksum.size());
}

HistoryFileContent read_history_file(int fd, uint64_t size, size_t keep_limit) {
  HistoryFileContent out;
  Reader in(fd, size);
  uint32_t count = 0;
  out.problem = read_header(in, size, &count, out);
  if (!out.problem.empty()) return out;
  // Must be set before read_frames, which goes by it to store or skip each frame.
  out.kept = out.charge <= keep_limit;
  out.problem = read_frames(in, count, out);
  if (out.problem.empty() && in.left() != kHistoryChecksumBytes) {
    out.problem = "its frames do not fill it";
  }
  if (out.problem.empty()) {
    // Taken before the stored checksum is read, because take would add those bytes to the sum as
    // well.
    const uint64_t computed = in.sum();
    std::optional<std::string> stored = in.take(kHistoryChecksumBytes);
    if (!stored || get_le(*stored, 0, kHistoryChecksumBytes) != computed) {
      out.problem = "checksum mismatch";
    }
  }
  // Frames read before the problem showed are dropped, so a caller never gets part of a snapshot.
  if (!out.problem.empty()) {
    out.kept = false;
    out.frames.clear();
  }
  return out;
}

}  // namespace fsulink::mqtt
