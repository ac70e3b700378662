#pragma once
// The file that holds one stored snapshot, and its name.
//
// Layout, numbers little-endian: "FSUH", the format version (u32, 1), the taken second
// (i64), the frame count (u32); each frame as its length (u32) and its bytes; then the
// FNV-1a 64 checksum (u64) of every byte before it. A file is written once and never
// changed, so a whole one checks out and a cut or damaged one does not.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fsulink::mqtt {

inline constexpr size_t kHistoryHeaderBytes = 20;
inline constexpr size_t kHistoryChecksumBytes = 8;
inline constexpr char kHistoryTempEnding[] = ".tmp";
// What a frame taken back costs beyond its bytes: the string that holds it.
inline constexpr size_t kHistoryFrameCharge = sizeof(std::string);

// "snap-<taken_sec, 20 digits>-<suffix, 8 hex digits>.fsh": a lexical sort of the names is
// the taken order. taken_sec must not be negative.
std::string history_file_name(int64_t taken_sec, uint32_t suffix);

struct HistoryFileName {
  int64_t taken_sec = 0;
  bool temporary = false;  // the name with kHistoryTempEnding, of a file being written
};

// What a name of this store says; nullopt for any other name.
std::optional<HistoryFileName> parse_history_file_name(std::string_view name);

// Writes the whole file to fd. False (errno set) on a write error, or with EOVERFLOW for
// a frame or frame count beyond 32 bits.
bool write_history_file(int fd, int64_t taken_sec, const std::vector<std::string>& frames);

struct HistoryFileContent {
  std::string problem;  // why the file is not a whole snapshot file; empty when it is
  int64_t taken_sec = 0;
  // What its frames cost when taken back: their bytes and kHistoryFrameCharge each.
  size_t charge = 0;
  bool kept = false;  // frames were read into frames (charge within the keep limit)
  std::vector<std::string> frames;
};

// Reads the file of size bytes at fd from its start and checks it whole. Its frames are
// kept only when their charge is at most keep_limit (the file is checked all the same), so
// that a file never costs more memory than its caller has room for.
HistoryFileContent read_history_file(int fd, uint64_t size, size_t keep_limit);

}  // namespace fsulink::mqtt
