/*
 * Opens, reads, writes and replaces files through raw descriptors, with a UniqueFd closing each
 * one opened here unless it is handed to the caller. The open functions differ in how they treat a
 * link at the path, and open_shared_file() also checks what it has opened before giving the
 * descriptor out.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/rate_limit.h"

namespace fsulink::platform {

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  // Forgetting the number keeps a later reset() or the destructor from closing a descriptor that
  // has since been reused under it.
  fd_ = -1;
}

UniqueFd open_file(const std::string& path, int flags, mode_t mode) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

UniqueFd open_file_at(int dir_fd, const std::string& name, int flags, mode_t mode) {
  int fd = -1;
  do {
    fd = ::openat(dir_fd, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

UniqueFd open_host_file(const std::string& path, int flags, mode_t mode) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

namespace {

std::string error_text(int error) {
  char buf[128];
  // The GNU strerror_r returns its text, which need not be in buf.
  return strerror_r(error, buf, sizeof buf);
}

}  // namespace

SharedFile open_shared_file(const std::string& path, int flags, mode_t mode) {
  SharedFile out;
  const bool truncate = (flags & O_TRUNC) != 0;
  // Opening a FIFO for writing without a reader fails at once under O_NONBLOCK instead of waiting
  // for one.
  UniqueFd fd = open_file(path, (flags & ~O_TRUNC) | O_NONBLOCK, mode);
  if (!fd.valid()) {
    out.problem = error_text(errno);
    return out;
  }
  // Asks the open descriptor, not the path, so the answers hold for this very file even if the
  // path is replaced meanwhile.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    out.problem = error_text(errno);
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.problem = "not a regular file, not written";
    return out;
  }
  if (st.st_nlink > 1) {
    out.problem = "a regular file with more than one link, not written";
    return out;
  }
  out.size = st.st_size;
  out.device = st.st_dev;
  out.inode = st.st_ino;
  if (truncate) {
    if (::ftruncate(fd.get(), 0) != 0) {
      out.problem = error_text(errno);
      return out;
    }
    out.size = 0;
  }
  // Handed over last: each earlier return leaves out.fd invalid, and fd closes whatever was
  // opened.
  out.fd = std::move(fd);
  return out;
}

void complain_about_file(RateLimit& limit, const std::string& path, const std::string& problem) {
  if (limit.allow()) std::fprintf(stderr, "open: %s: %s\n", path.c_str(), problem.c_str());
}

bool write_all(int fd, const void* data, size_t len) {
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    ssize_t n = ::write(fd, p, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // After a short write, say 6 of 10 bytes, the next round offers the remaining 4.
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

bool replace_file(const std::string& path, const std::string& content, mode_t mode) {
  const std::string temp = path + ".tmp";
  ::unlink(temp.c_str());  // a leftover (or a planted link) goes; unlink never follows
  bool written = false;
  {
    // The inner scope closes the file before the rename. O_EXCL makes the open fail if something
    // has appeared at temp since the unlink.
    UniqueFd fd = open_file(temp, O_WRONLY | O_CREAT | O_EXCL, mode);
    written = fd.valid() && write_all(fd.get(), content.data(), content.size());
  }
  if (written && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  const int error = errno;  // the failed step's, for the caller's report
  ::unlink(temp.c_str());
  errno = error;
  return false;
}

std::optional<std::string> read_up_to(int fd, size_t want) {
  std::string content(want, '\0');
  size_t got = 0;
  while (got < want) {
    const ssize_t n = ::read(fd, content.data() + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    // End of file is not an error: the result is cut to got, so it may be shorter than want, or
    // empty.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  content.resize(got);
  return content;
}

}  // namespace fsulink::platform
