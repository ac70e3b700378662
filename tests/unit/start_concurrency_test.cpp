// The start-up calls on several host threads at once: the run parameters are never
// written by two calls together, and each of the plug-in's threads is started once.
// Run under ThreadSanitizer by tools/check.
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fsulink.h"
#include "records/exported_records.h"
#include "support/child_process.h"
#include "support/temp_root.h"

namespace {

class start_concurrency_test : public fsulink::testing::TempRootTest {};

// Threads of this process that are alive. A thread that was just joined may still be
// listed for a moment (as a zombie), so the count is read until it holds still.
size_t live_threads_once() {
  size_t n = 0;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return 0;
  while (const dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream stat(std::string("/proc/self/task/") + e->d_name + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    const char state =
        close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
    if (state != 'Z' && state != 'X') ++n;
  }
  closedir(dir);
  return n;
}

size_t thread_count() {
  size_t last = live_threads_once();
  for (int same = 0, tries = 0; same < 3 && tries < 200; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const size_t now = live_threads_once();
    same = now == last ? same + 1 : 0;
    last = now;
  }
  return last;
}

template <typename Body>
void on_threads(int threads, Body body) {
  std::vector<std::thread> pool;
  pool.reserve(static_cast<size_t>(threads));
  for (int t = 0; t < threads; ++t) pool.emplace_back(body);
  for (std::thread& th : pool) th.join();
}

TEST_F(start_concurrency_test, RunParametersReadOnTwoThreadsAtOnceAreWholeAfterwards) {
  temp_root.write("/etc/mqtt_par.set",
                  "FSUID=FSU-7\nmqtt_ip=broker.example\nmqtt_port=1883\nmqtt_clientid=c1\n"
                  "mqtt_user=u1\nmqtt_paswd=p1\nUploadCycleTime=5\n");
  on_threads(2, [] {
    for (int i = 0; i < 50; ++i) {
      APP_RUN_PAR_INIT();
      static_cast<void>(fsulink::records::broker_name());
    }
  });
  EXPECT_STREQ(APP_PAR.FSUID, "FSU-7");
  EXPECT_EQ(fsulink::records::broker_name(), "broker.example");
  EXPECT_EQ(fsulink::records::broker_port(), 1883);
  EXPECT_STREQ(APP_PAR.mqtt_clientid, "c1");
  EXPECT_STREQ(APP_PAR.mqtt_user, "u1");
  EXPECT_STREQ(APP_PAR.mqtt_paswd, "p1");
  EXPECT_EQ(APP_PAR.upload_cyc_time_sec, 300);
}

// 50 calls of each starter, from two threads, leave one dump thread and one launcher
// thread (the launcher starts the route watch only after its 30 s wait). The threads run
// on after the test, so it changes no environment under them: it writes under the root
// CTest gives every test.
TEST(start_threads_concurrency_test, StartersCalledManyTimesStartEachThreadOnce) {
  if (std::getenv("FSULINK_ROOT") == nullptr)
    GTEST_SKIP() << "needs FSULINK_ROOT, as CTest sets it";
  const int added = fsulink::testing::run_in_child([] {
    std::thread([] {}).join();  // a sanitizer starts its helper thread with the first one
    const size_t before = thread_count();
    on_threads(2, [] {
      for (int i = 0; i < 25; ++i) {
        DEV_LIST_LOG();
        SU_MQTT_RUN();
      }
    });
    return static_cast<int>(thread_count() - before);
  });
  EXPECT_EQ(added, 2);
}

}  // namespace
