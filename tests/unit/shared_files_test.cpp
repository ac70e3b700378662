// Every writer of a file in /tmp against what another local user can plant at its path:
// no writer hangs, nothing is written through, and the refusal is reported once, not at
// every retry.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "fsulink.h"
#include "logging/heartbeat.h"
#include "mqtt/online_marker.h"
#include "platform/paths.h"
#include "support/temp_root.h"

using fsulink::testing::TempRootTest;

namespace {

struct Writer {
  const char* name;
  const char* path;  // the real path; FSULINK_ROOT puts it under the test's root
  std::function<void()> write;
  std::string written;  // what one write leaves in a fresh file
};

std::vector<Writer> writers() {
  return {
      {"run log", "/tmp/mqtt_run.log", [] { SULOG_WRITE("t", 1, "entry"); }, ""},
      {"heartbeat", "/tmp/norl_mqtt_file_hb", [] { fsulink::logging::write_heartbeat(); },
       "mqtt_run"},
      {"mqtt_Write_File_DATA", "/tmp/data",
       [] { mqtt_Write_File_DATA(fsulink::platform::system_path("/tmp/data").c_str(), "text"); },
       "text"},
      {"online marker", "/tmp/VESKMQ_Online", [] { fsulink::mqtt::write_online_marker(); },
       "online\n"},
  };
}

enum class Plant { fifo, fifo_with_reader, symlink, directory, hard_link };

struct PlantCase {
  const char* name;
  Plant plant;
};

const std::vector<PlantCase> kPlants = {
    {"FIFO", Plant::fifo},           {"FIFO with a reader", Plant::fifo_with_reader},
    {"symlink", Plant::symlink},     {"directory", Plant::directory},
    {"hard link", Plant::hard_link},
};

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class SharedFileWriters : public TempRootTest, public ::testing::WithParamInterface<size_t> {
 protected:
  // The writer's call, three times in a row as a retrying thread makes it; a hang is
  // reported and ends the test program (the stuck thread cannot be joined).
  void write_three_times(const Writer& w) {
    auto done = std::async(std::launch::async, [&w] {
      for (int i = 0; i < 3; ++i) w.write();
    });
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      std::fprintf(stderr, "%s hangs on a planted file\n", w.name);
      std::_Exit(1);
    }
  }
};

}  // namespace

TEST_P(SharedFileWriters, RefusePlantedFilesWithoutHangingAndComplainOnce) {
  const Writer w = writers()[GetParam()];
  SCOPED_TRACE(w.name);
  const std::string path = temp_root.path(w.path);
  const std::string victim = temp_root.path("/tmp/victim");

  ::testing::internal::CaptureStderr();
  for (const PlantCase& p : kPlants) {
    SCOPED_TRACE(p.name);
    std::filesystem::remove_all(path);
    temp_root.write("/tmp/victim", "keep");
    int reader = -1;
    switch (p.plant) {
      case Plant::fifo:
      case Plant::fifo_with_reader:
        ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
        if (p.plant == Plant::fifo_with_reader)
          reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        break;
      case Plant::symlink:
        ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
        break;
      case Plant::directory:
        ASSERT_EQ(::mkdir(path.c_str(), 0777), 0);
        break;
      case Plant::hard_link:
        ASSERT_EQ(::link(victim.c_str(), path.c_str()), 0);
        break;
    }

    write_three_times(w);

    EXPECT_EQ(temp_root.read("/tmp/victim"), "keep");  // also not truncated
    if (reader >= 0) {
      char buf[64];
      EXPECT_LT(::read(reader, buf, sizeof buf), 1) << "written into the FIFO";
      ::close(reader);
    }
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    if (p.plant == Plant::directory) {
      EXPECT_TRUE(std::filesystem::is_empty(path));
    }
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Fifteen refused writes, one complaint: the rest fall within the same minute.
  EXPECT_EQ(occurrences(err, "open: " + path + ": "), 1u) << err;

  // Once the plant is gone the writer works again.
  std::filesystem::remove_all(path);
  w.write();
  const std::string now = temp_root.read(w.path);
  if (w.written.empty()) {
    EXPECT_NE(now.find("entry"), std::string::npos);
  } else {
    EXPECT_EQ(now, w.written);
  }
}

INSTANTIATE_TEST_SUITE_P(EachTmpWriter, SharedFileWriters, ::testing::Values(0, 1, 2, 3),
                         [](const ::testing::TestParamInfo<size_t>& p) {
                           std::string name = writers()[p.param].name;
                           for (char& c : name) {
                             if (c == ' ') c = '_';
                           }
                           return name;
                         });
