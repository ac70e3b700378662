#pragma once
// File descriptors under RAII, and the one way the plug-in opens its own files in shared
// directories such as /tmp: O_NOFOLLOW and O_CLOEXEC, so a planted symlink never
// redirects a write and no descriptor leaks into a spawned tool. A path the host names
// is the host's to lay out, symlinks included.
#include <sys/types.h>

#include <optional>
#include <string>

namespace fsulink::platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset();

 private:
  int fd_ = -1;
};

// open(2) with O_NOFOLLOW | O_CLOEXEC added to flags.
UniqueFd open_file(const std::string& path, int flags, mode_t mode = 0700);

// openat(2) with O_NOFOLLOW | O_CLOEXEC added to flags: a file of the plug-in's own in a
// directory held open, so that nothing done to the directory's path (a rename, a link put
// in its place) redirects the file.
UniqueFd open_file_at(int dir_fd, const std::string& name, int flags, mode_t mode = 0700);

// open(2) with O_CLOEXEC added to flags, following a symlink at path: for a file the
// host names, where a link is the host's own choice of where the text goes.
UniqueFd open_host_file(const std::string& path, int flags, mode_t mode = 0700);

// A file that a writer in a shared directory may use: another local user can plant a
// FIFO (an open or a write that never returns, under whatever lock the writer holds), a
// directory, a symlink or a second name for a file elsewhere at the path.
struct SharedFile {
  UniqueFd fd;
  off_t size = 0;    // after any truncation asked for
  dev_t device = 0;  // which file it is
  ino_t inode = 0;
  std::string problem;  // why the path was refused; empty when fd is valid
};

// Opens without following a symlink and without blocking, then keeps the file only when
// it is one regular file with no other name. O_TRUNC in flags is applied only after that
// check, so a planted link never costs another file its content.
SharedFile open_shared_file(const std::string& path, int flags, mode_t mode = 0700);

// Reports a refused shared file on standard error ("open: <path>: <problem>") when limit
// allows it: a writer that retries every second must not flood the console.
class RateLimit;
void complain_about_file(RateLimit& limit, const std::string& path, const std::string& problem);

// Writes all of len bytes (retrying short writes); false on error.
bool write_all(int fd, const void* data, size_t len);

// Replaces the file at path as a whole: the content goes to path + ".tmp" (created anew,
// never through a link) and is renamed over path, so a reader sees the old file or the
// new one, never half of one. A link planted at path is replaced, not followed. False,
// with nothing left behind and errno set by the step that failed, when a step fails.
bool replace_file(const std::string& path, const std::string& content, mode_t mode = 0700);

// Reads from fd until want bytes have come or the end is reached (retrying interrupted
// reads); nullopt on a read error.
std::optional<std::string> read_up_to(int fd, size_t want);

}  // namespace fsulink::platform
