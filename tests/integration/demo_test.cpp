// The demo end to end, as a user runs it but bounded in time: tools/demo against the
// built tree shows the start-up wait, a decoded upload, the host accepting a set point
// and the decoded acknowledgment, the property requests answered and the ctiot uplinks,
// then stops everything it started and removes its temporary root (or, with --keep,
// leaves it and says where).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/target_program.h"

extern char** environ;

namespace {

// Enough for the plug-in's 30-second start-up wait, the connect, the first upload and
// a few command periods.
constexpr int kRunSeconds = 55;
constexpr int kCommandPeriodSeconds = 5;
// Only a guard against a demo that never ends; not a speed expectation.
constexpr int kGiveUpSeconds = kRunSeconds + 40;

std::string build_dir() {
  std::string library = FSULINK_LIBRARY_PATH;
  return library.substr(0, library.rfind('/'));
}

struct DemoRun {
  int exit_status = -1;
  std::string output;
};

void read_available(int fd, std::string& out, int timeout_ms, bool& eof) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return;
  char buffer[4096];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) {
    out.append(buffer, static_cast<size_t>(n));
  } else if (n == 0 || errno != EINTR) {
    eof = true;
  }
}

// Runs the demo with stdout and stderr on one pipe and reads until every process that
// holds the pipe has ended. A demo still running past the guard is sent SIGTERM (its own
// stop path), then SIGKILL.
DemoRun run_demo(const std::vector<std::string>& args) {
  DemoRun run;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return run;
  }

  auto start = std::chrono::steady_clock::now();
  bool eof = false;
  int signals_sent = 0;
  while (!eof) {
    read_available(fds[0], run.output, 200, eof);
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (signals_sent == 0 && elapsed > std::chrono::seconds(kGiveUpSeconds)) {
      kill(pid, SIGTERM);
      signals_sent = 1;
    } else if (signals_sent == 1 && elapsed > std::chrono::seconds(kGiveUpSeconds + 15)) {
      kill(pid, SIGKILL);
      signals_sent = 2;
    } else if (signals_sent == 2 && elapsed > std::chrono::seconds(kGiveUpSeconds + 20)) {
      break;  // a grandchild still holds the pipe; the checks below report it
    }
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (signals_sent > 0) run.output += "\n[the test stopped the demo past its guard]\n";
  return run;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The demo's arguments: bounded, against this tree, and with this tree's emulator for the
// programs it builds.
std::vector<std::string> demo_command(std::vector<std::string> extra = {},
                                      int run_seconds = kRunSeconds) {
  const std::string demo = std::string(FSULINK_SOURCE_DIR) + "/tools/demo";
  std::vector<std::string> args = {demo,
                                   "--for",
                                   std::to_string(run_seconds),
                                   "--build-dir",
                                   build_dir(),
                                   "--command-period",
                                   std::to_string(kCommandPeriodSeconds)};
  args.insert(args.end(), extra.begin(), extra.end());
  const std::vector<std::string>& emulator = fsulink::testing::emulator_words();
  if (!emulator.empty()) {
    std::string words;
    for (const std::string& w : emulator) words += (words.empty() ? "" : " ") + w;
    args.insert(args.end(), {"--emulator", words});
  }
  return args;
}

std::map<std::string, pid_t> started_processes(const std::string& output) {
  std::map<std::string, pid_t> started;
  std::regex line(R"(demo: started (\S+) \(pid (\d+)\))");
  for (std::sregex_iterator it(output.begin(), output.end(), line), end; it != end; ++it) {
    started[(*it)[1]] = static_cast<pid_t>(std::stol((*it)[2]));
  }
  return started;
}

TEST(Demo, ShowsUploadsAndAcknowledgedSetPointsThenStopsAllItStarted) {
  DemoRun run = run_demo(demo_command());
  const std::string& out = run.output;
  SCOPED_TRACE(out);
  EXPECT_EQ(run.exit_status, 0);

  // The demo's own first line comes first, not after pages of anything else.
  std::string first_lines;
  for (size_t at = 0, n = 0; n < 10 && at < out.size(); ++n) {
    const size_t end = out.find('\n', at);
    first_lines += out.substr(at, end == std::string::npos ? end : end + 1 - at);
    at = end == std::string::npos ? out.size() : end + 1;
  }
  EXPECT_TRUE(contains(first_lines, "demo: fsulink demo\n")) << first_lines;

  // The unit registers first and logs in to the broker with what it got; the product ID
  // is shown, the device secret and the answer that carries it never.
  EXPECT_TRUE(
      contains(out, "registration: POST /v1/common/register HTTP/1.1 deviceId \"FSU-DEMO-0001\""));
  EXPECT_TRUE(
      contains(out, "host: registered: product ID demo-product-01, device secret received"));
  EXPECT_FALSE(contains(out, "deviceSecret"));

  // The status line is shown when it changes other than in its counters: the start-up
  // wait once (not once a second as it counts down), the connected state once a period
  // at most.
  EXPECT_EQ(occurrences(out, "host: status: MQTT 启动中,Wait "), 1);
  EXPECT_LE(occurrences(out, "host: status: MQTT 正常接入,"), 2);
  // A decoded upload: the frame header, then the snapshot carried in "content".
  EXPECT_TRUE(contains(out, "cloud: $dp frame: header 03 "));
  EXPECT_TRUE(contains(out, "\"content\" decoded:"));
  EXPECT_TRUE(contains(out, "\"fsuid\": \"FSU-DEMO-0001\""));
  EXPECT_TRUE(contains(out, "{ \"id\": \"0418104001\", \"Value\": "));
  // A command, the host's callback, and the decoded acknowledgment.
  EXPECT_TRUE(contains(out, "cloud: SET_POINT 1 on $creq/"));
  EXPECT_TRUE(contains(out, "host: set point temp-sensor-1 0418104001 = 26.0 -> accepted"));
  EXPECT_TRUE(contains(out, "SET_POINT_ACK decoded:"));
  EXPECT_TRUE(contains(out, "set point temp-sensor-1 0418104001 -> done (result 1)"));
  // An alarm change makes the host send the ctiot change and event uploads, decoded.
  EXPECT_TRUE(contains(out,
                       "host: alarm fsu-main 0199003001 -> 1: ctiot change upload on "
                       "ctiot/upload///fsu-main/property/upload (rc 0)"));
  EXPECT_TRUE(contains(out, "cloud: ctiot property change upload for fsu-main: 5 properties"));
  EXPECT_TRUE(contains(out,
                       "cloud: ctiot event upload for fsu-main: 1 event(s) on "
                       "ctiot/upload///fsu-main/event/upload, decoded:"));
  EXPECT_TRUE(contains(out, "\"id\": \"0199003001\", \"time\": "));
  // The property read and write reach the unit through its further subscription and are
  // answered; the write reaches the host's callback under the device's product text.
  EXPECT_TRUE(
      contains(out, "cloud: property read read-1 on ctiot/download///fsu-main/property/read"));
  EXPECT_TRUE(contains(out, "cloud:   property read read-1 -> success: 0418104001 = "));
  EXPECT_TRUE(contains(out, "host: set point TH-200 (product of temp-sensor-1) 0418104001 = "));
  EXPECT_TRUE(contains(out, "cloud:   property write write-1 -> success, "));
  EXPECT_FALSE(contains(out, "no reply to property request"));

  std::map<std::string, pid_t> started = started_processes(out);
  ASSERT_EQ(started.size(), 4u);
  for (const char* name : {"mosquitto", "registration-server", "site-host", "cloud-console"}) {
    ASSERT_EQ(started.count(name), 1u) << name;
    pid_t pid = started[name];
    EXPECT_TRUE(contains(out, "demo: stopped " + std::string(name) + " (pid " +
                                  std::to_string(pid) + ", exit status 0)"))
        << name;
    errno = 0;
    EXPECT_EQ(kill(pid, 0), -1) << name << " (pid " << pid << ") is still running";
    EXPECT_EQ(errno, ESRCH) << name;
  }

  std::smatch root;
  ASSERT_TRUE(std::regex_search(out, root, std::regex(R"(temporary root (\S+) \(FSULINK_ROOT\))")));
  struct stat st {};
  EXPECT_NE(stat(root[1].str().c_str(), &st), 0) << root[1] << " was left behind";
}

}  // namespace

namespace {

// The AC-monitor site reports through the plug-in's session: the start-up wait, the
// connect, then a few report periods.
constexpr int kAcMonitorRunSeconds = 45;

TEST(Demo, AcMonitorSiteReportIsDecodedWithPointNamesAndKeptRootHoldsTheRunLog) {
  DemoRun run = run_demo(demo_command({"--ac-monitor", "--keep"}, kAcMonitorRunSeconds));
  const std::string& out = run.output;
  SCOPED_TRACE(out);
  EXPECT_EQ(run.exit_status, 0);

  // --keep leaves the root with the run log and the plug-in's output, and says where.
  std::smatch kept;
  ASSERT_TRUE(std::regex_search(out, kept, std::regex(R"(demo: kept the temporary root (\S+): )")));
  const std::string root = kept[1];
  struct stat st {};
  EXPECT_EQ(stat((root + "/tmp/mqtt_run.log").c_str(), &st), 0);
  EXPECT_GT(st.st_size, 0);
  EXPECT_EQ(stat((root + "/plugin-stdout.log").c_str(), &st), 0);
  EXPECT_TRUE(contains(out, "run log " + root + "/tmp/mqtt_run.log"));
  // What mktemp -d made, and only that.
  ASSERT_TRUE(std::regex_match(root, std::regex(R"(/\S*/tmp\.\w+)"))) << root;
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  // The legend says what this site shows: no ctiot uplinks come, and none is promised.
  EXPECT_TRUE(contains(out, "so its host sends no ctiot uplinks"));
  EXPECT_FALSE(contains(out, "ctiot uplinks  when an alarm changes"));
  EXPECT_FALSE(contains(out, "host: alarm "));

  EXPECT_TRUE(contains(out,
                       "host: AC-monitor: report published on "
                       "\"ac-monitor/FSU-DEMO-0001/report\" -> 0"));
  EXPECT_TRUE(contains(out, "cloud: AC-monitor report on ac-monitor/FSU-DEMO-0001/report, "));
  EXPECT_TRUE(contains(out, "cloud:   交流电表 1600000001 (equipment type "));
  EXPECT_TRUE(contains(out, "cloud:     0416104001 A相电压Ua = "));
  EXPECT_TRUE(contains(out, "cloud:   温湿度 9990000001 (equipment type "));
  EXPECT_TRUE(contains(out, "cloud:     0418101005 零线温度 = "));
  EXPECT_TRUE(contains(out, "cloud:     0418104001 (not catalogued) = 60.0"));

  // Mosquitto, the registration server, the site host and the cloud console.
  std::map<std::string, pid_t> started = started_processes(out);
  ASSERT_EQ(started.size(), 4u);
  for (const auto& [name, pid] : started) {
    EXPECT_TRUE(contains(
        out, "demo: stopped " + name + " (pid " + std::to_string(pid) + ", exit status 0)"))
        << name;
  }
}

}  // namespace
