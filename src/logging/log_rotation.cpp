#include "logging/log_rotation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "logging/archive_generations.h"
#include "logging/zip_archive.h"
#include "platform/process.h"
#include "records/health_counters.h"

namespace fsulink::logging {

namespace {

constexpr const char kArchiveName[] = "mqtt_run.zip";
constexpr mode_t kPrivateDir = 0700;
// The run log's files are owner-only; the archive holds the same text.
constexpr mode_t kArchiveMode = 0700;
// Only a zip that has not finished one MiB by the time another MiB of log has piled up
// is waited for; one that then still runs is given up on, and the full log with it.
constexpr std::chrono::milliseconds kZipWaitLimit{10000};

void remove_tree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

// The working directory, made anew and owned by this process alone (a leftover of a run
// cut short by a restart is ours and goes). Anything else planted at the name is left
// alone and a fresh directory of a unique name is used instead.
std::optional<std::string> make_work_dir(const std::string& path) {
  if (::mkdir(path.c_str(), kPrivateDir) == 0) return path;
  struct stat st {};
  if (errno == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == ::geteuid()) {
    remove_tree(path);
    if (::mkdir(path.c_str(), kPrivateDir) == 0) return path;
  }
  std::string unique = path + ".XXXXXX";
  if (::mkdtemp(unique.data()) != nullptr) return unique;
  return std::nullopt;
}

// The full log's path inside the working directory: its own path made relative, so that
// zip, started there, stores the member under the very name it has always had.
std::string member_name(const std::string& log) { return log.substr(log.find_first_not_of('/')); }

bool zip_succeeded(const platform::ProgramStatus& status, const std::string& made) {
  // When the status was taken by someone else, the archive itself tells.
  const bool status_ok =
      status.state == platform::ProgramStatus::State::vanished || status.exit_status == 0;
  return status_ok && zip_archive_complete(made);
}

}  // namespace

void LogRotation::start(const RotationPaths& paths) {
  records::count(records::Health::log_rotations);
  const std::optional<std::string> work = make_work_dir(paths.work);
  const std::string member = member_name(paths.log);
  std::error_code ec;
  if (work) {
    const std::filesystem::path aside = std::filesystem::path(*work) / member;
    std::filesystem::create_directories(aside.parent_path(), ec);
    if (!ec && ::rename(paths.log.c_str(), aside.c_str()) == 0) {
      const std::optional<pid_t> pid = platform::start_program(
          {"zip", "-q", "-y", kArchiveName, member}, {/*quiet=*/true, *work});
      Run run{pid.value_or(0), *work, paths.archive, paths.archives};
      if (pid) {
        run_ = std::move(run);
      } else {
        finish(run, false);
      }
      return;
    }
    remove_tree(*work);
  }
  records::count(records::Health::archive_failures);
  std::fprintf(stderr, "run log: cannot move the full log aside, not archived\n");
  // /tmp is RAM on the unit and must stay bounded.
  ::unlink(paths.log.c_str());
}

void LogRotation::poll() {
  if (!run_) return;
  const platform::ProgramStatus status = platform::poll_program(run_->pid);
  if (status.state == platform::ProgramStatus::State::running) return;
  const Run run = std::move(*run_);
  run_.reset();
  finish(run, zip_succeeded(status, run.work + "/" + kArchiveName));
}

void LogRotation::wait() {
  if (!run_) return;
  const platform::ProgramStatus status = platform::wait_program(run_->pid, kZipWaitLimit);
  const Run run = std::move(*run_);
  run_.reset();
  // A zip still running is given up on (its archive would come too late to matter).
  finish(run, status.state != platform::ProgramStatus::State::running &&
                  zip_succeeded(status, run.work + "/" + kArchiveName));
}

void LogRotation::finish(const Run& run, bool archived) {
  const std::string made = run.work + "/" + kArchiveName;
  const bool ready = archived && ::chmod(made.c_str(), kArchiveMode) == 0;
  // The older archives move only for a complete new one.
  if (ready) shift_archives(run.archive, run.archives);
  // rename never follows a link planted at the archive's name; it replaces the link.
  if (!ready || ::rename(made.c_str(), run.archive.c_str()) != 0) {
    records::count(records::Health::archive_failures);
    std::fprintf(stderr, "run log: zip failed, previous archive kept\n");
  }
  // The full log goes either way: /tmp is RAM on the unit and must stay bounded.
  remove_tree(run.work);
}

}  // namespace fsulink::logging
