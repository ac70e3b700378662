#pragma once
// The kept snapshots on storage that outlasts a restart: a directory of the host's choosing
// in which each snapshot is a file of its own (see history_file.h), written once, aside,
// synced and renamed into place, and removed once delivered. Nothing is rewritten in place:
// flash wears by writes, and a power cut then leaves either the whole file or none.
//
// The directory is opened once and used through its descriptor, so its files are always
// those of the directory that was checked, and no name in it is ever followed as a link.
// One HistoryDir per directory; its calls are made from one thread at a time.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace fsulink::mqtt {

struct StoredSnapshot {
  int64_t taken_sec = 0;
  std::vector<std::string> frames;
  std::string name;  // its file in the directory, for remove()
};

class HistoryDir {
 public:
  // Opens the directory as written; nullopt (one run-log entry) when it is missing, not a
  // directory, a symlink, or not writable by the plug-in.
  static std::optional<HistoryDir> open(const std::string& path);

  // Writes one kept snapshot as a file of its own: written aside (the name with ".tmp",
  // created anew, mode 0600), synced, renamed into place, the directory synced. Returns
  // the file's name; nullopt, with nothing left behind, on failure (one run-log entry,
  // at most one a minute) or for a negative taken_sec.
  std::optional<std::string> write(int64_t taken_sec, const std::vector<std::string>& frames);

  // Removes a snapshot's file once it is delivered (unlink; never follows). A name this
  // store does not give is left alone. The removal is not synced: a power cut right after
  // it can bring the file back, and the snapshot is then sent once more, with its "Time".
  void remove(const std::string& name);

  // The snapshots found there taken not more than max_age_sec before now_sec, in taken
  // order (ties by name); the older ones are removed. A truncated or corrupt file, a file
  // that is not regular, a symlink or a stale ".tmp" is skipped (and removed where it is
  // ours to remove: a directory is not) with one run-log entry each. Bounded: frames are
  // taken, newest snapshot first, up to budget_bytes (each frame charged its bytes and
  // kHistoryFrameCharge); a snapshot charged more than the whole budget is left out on its
  // own, and once the next one does not fit, it and all older ones are removed, as the
  // store drops its oldest. Names this store does not give are not touched.
  std::vector<StoredSnapshot> load(int64_t now_sec, int64_t max_age_sec, size_t budget_bytes);

  // The same, each snapshot handed to take on its own, oldest first, so that no more than
  // one file's frames are held at once; each file is charged against file_budget alone,
  // and what the taker keeps is its own budget's affair. The number handed over.
  size_t load_each(int64_t now_sec, int64_t max_age_sec, size_t file_budget,
                   const std::function<void(StoredSnapshot)>& take);

  const std::string& path() const { return path_; }

 private:
  HistoryDir(std::string path, platform::UniqueFd dir, uint32_t next_suffix);

  std::optional<std::string> store(const std::string& name, int64_t taken_sec,
                                   const std::vector<std::string>& frames);
  std::optional<std::string> write_aside(const std::string& temp, int64_t taken_sec,
                                         const std::vector<std::string>& frames);
  bool free_name(const std::string& name) const;
  void complain(int64_t taken_sec, const char* step, int error) const;

  std::string path_;
  platform::UniqueFd dir_;
  uint32_t next_suffix_;
};

}  // namespace fsulink::mqtt
