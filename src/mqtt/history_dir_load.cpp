// Taking the stored snapshots back at the start: every file of the store's names is looked
// at once, newest first, so that the byte budget keeps the newest as the store itself does.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "fsulink.h"
#include "logging/log_escape.h"
#include "mqtt/history_dir.h"
#include "mqtt/history_file.h"

namespace fsulink::mqtt {

namespace {

constexpr const char kTag[] = "mqtt history";

struct Found {
  std::string name;
  int64_t taken_sec;
};

class Loader {
 public:
  Loader(int dir_fd, const std::string& path, int64_t oldest_sec, size_t budget)
      : dir_fd_(dir_fd),
        path_(logging::log_escaped(path)),
        oldest_sec_(oldest_sec),
        budget_(budget),
        left_(budget) {}

  // The snapshot files there, newest first; a stale temporary file is removed on the way.
  std::vector<Found> scan();
  void take(const Found& found, std::vector<StoredSnapshot>& taken);
  void report(size_t taken) const;
  // Each file alone against the budget from here on (the store then holds the budget).
  void refill() {
    left_ = budget_;
    full_ = false;
  }

 private:
  HistoryFileContent examine(const Found& found) const;
  bool unlink(const std::string& name) const { return ::unlinkat(dir_fd_, name.c_str(), 0) == 0; }
  void discard(const std::string& name, const std::string& why) const;

  int dir_fd_;
  std::string path_;  // as the run log shows it
  int64_t oldest_sec_;
  size_t budget_;
  size_t left_;
  bool full_ = false;  // a snapshot did not fit: it and every older one go
  size_t expired_ = 0;
  size_t dropped_ = 0;
  size_t charged_ = 0;
};

// Every name in the directory; with one entry, none when it cannot be read.
std::vector<std::string> names_in(int dir_fd, const std::string& shown_path) {
  std::vector<std::string> names;
  // A descriptor of its own, so that the listing's position is not the held one's.
  platform::UniqueFd fd = platform::open_file_at(dir_fd, ".", O_RDONLY | O_DIRECTORY);
  DIR* stream = fd.valid() ? ::fdopendir(fd.get()) : nullptr;
  if (stream == nullptr) {
    SULOG_WRITE(kTag, __LINE__, "stored snapshots in \"%s\" not read: %s", shown_path.c_str(),
                std::strerror(errno));
    return names;
  }
  fd.release();  // the stream owns it now
  const std::unique_ptr<DIR, int (*)(DIR*)> owned(stream, &::closedir);
  while (const dirent* entry = ::readdir(stream)) names.emplace_back(entry->d_name);
  return names;
}

std::vector<Found> Loader::scan() {
  std::vector<Found> found;
  for (std::string& name : names_in(dir_fd_, path_)) {
    std::optional<HistoryFileName> parsed = parse_history_file_name(name);
    if (!parsed) continue;  // not the store's: the directory is the host's
    if (parsed->temporary) {
      discard(name, "a stale .tmp (a write cut short)");
    } else {
      found.push_back({std::move(name), parsed->taken_sec});
    }
  }
  std::sort(found.begin(), found.end(),
            [](const Found& a, const Found& b) { return a.name > b.name; });
  return found;
}

void Loader::discard(const std::string& name, const std::string& why) const {
  const bool removed = unlink(name);
  const std::string outcome =
      removed ? "removed" : std::string("left there: ") + std::strerror(errno);
  SULOG_WRITE(kTag, __LINE__, "stored snapshot \"%s/%s\" skipped: %s; %s", path_.c_str(),
              name.c_str(), why.c_str(), outcome.c_str());
}

// The file's content and frames (within what is left of the budget), or its problem.
HistoryFileContent Loader::examine(const Found& found) const {
  HistoryFileContent content;
  struct stat st {};
  if (::fstatat(dir_fd_, found.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    content.problem = std::strerror(errno);
  } else if (S_ISLNK(st.st_mode)) {
    content.problem = "a symlink";
  } else if (!S_ISREG(st.st_mode)) {
    content.problem = "not a regular file";
  }
  if (!content.problem.empty()) return content;
  // Without blocking: a FIFO put in the file's place since the look above opens at once.
  platform::UniqueFd fd = platform::open_file_at(dir_fd_, found.name, O_RDONLY | O_NONBLOCK);
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
    content.problem = std::strerror(errno);
    return content;
  }
  if (!S_ISREG(st.st_mode)) {
    content.problem = "not a regular file";
    return content;
  }
  content = read_history_file(fd.get(), static_cast<uint64_t>(st.st_size), left_);
  if (content.problem.empty() && content.taken_sec != found.taken_sec) {
    content = HistoryFileContent{};
    content.problem = "its time differs from its name";
  }
  return content;
}

void Loader::take(const Found& found, std::vector<StoredSnapshot>& taken) {
  if (found.taken_sec < oldest_sec_) {
    expired_ += unlink(found.name) ? 1 : 0;
    return;
  }
  if (full_) {
    dropped_ += unlink(found.name) ? 1 : 0;
    return;
  }
  HistoryFileContent content = examine(found);
  if (!content.problem.empty()) return discard(found.name, content.problem);
  if (content.charge > budget_) return discard(found.name, "larger than the whole byte budget");
  if (!content.kept) {
    full_ = true;
    dropped_ += unlink(found.name) ? 1 : 0;
    return;
  }
  left_ -= content.charge;
  charged_ += content.charge;
  taken.push_back({found.taken_sec, std::move(content.frames), found.name});
}

void Loader::report(size_t taken) const {
  if (expired_ > 0) {
    SULOG_WRITE(kTag, __LINE__,
                "%zu stored snapshot(s) older than the kept minutes removed from \"%s\"", expired_,
                path_.c_str());
  }
  if (dropped_ > 0) {
    SULOG_WRITE(kTag, __LINE__, "%zu stored snapshot(s) past the byte budget removed from \"%s\"",
                dropped_, path_.c_str());
  }
  if (taken > 0) {
    SULOG_WRITE(kTag, __LINE__, "%zu stored snapshot(s) taken back from \"%s\" (%zu bytes charged)",
                taken, path_.c_str(), charged_);
  }
}

}  // namespace

std::vector<StoredSnapshot> HistoryDir::load(int64_t now_sec, int64_t max_age_sec,
                                             size_t budget_bytes) {
  Loader loader(dir_.get(), path_, now_sec - max_age_sec, budget_bytes);
  std::vector<StoredSnapshot> taken;
  for (const Found& found : loader.scan()) loader.take(found, taken);
  loader.report(taken.size());
  std::reverse(taken.begin(), taken.end());
  return taken;
}

size_t HistoryDir::load_each(int64_t now_sec, int64_t max_age_sec, size_t file_budget,
                             const std::function<void(StoredSnapshot)>& take) {
  Loader loader(dir_.get(), path_, now_sec - max_age_sec, file_budget);
  std::vector<Found> found = loader.scan();
  std::reverse(found.begin(), found.end());
  size_t taken = 0;
  for (const Found& f : found) {
    std::vector<StoredSnapshot> one;
    loader.take(f, one);
    loader.refill();
    for (StoredSnapshot& s : one) {
      take(std::move(s));
      ++taken;
    }
  }
  loader.report(taken);
  return taken;
}

}  // namespace fsulink::mqtt
