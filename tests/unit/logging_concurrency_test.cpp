// The run log and the status text are used by host threads and every plug-in thread at
// once; these cases run under ThreadSanitizer as well.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fsulink.h"
#include "logging/status_line.h"
#include "support/program_output.h"
#include "support/run_log_entries.h"
#include "support/temp_root.h"

using fsulink::testing::find_on_path;
using fsulink::testing::program_output;
using fsulink::testing::ScopedEnv;
using fsulink::testing::TempRootTest;

namespace {

// The 1 MiB size the rotation case works against. Its log starts at 1048576 - 2000 = 1046576
// bytes, and each entry adds more than 300, so the first seven entries at the latest carry it
// over.
constexpr size_t kLimit = 1048576;

// How often each "<thread-entry>" marker occurs in text.
std::map<std::string, int> marker_counts(const std::string& text) {
  std::map<std::string, int> counts;
  // The search resumes one character behind each '<', so a marker torn by another entry, such as
  // "<1-<2-3>", is counted under two keys. Without a closing '>' no later '<' can have one either,
  // so the loop ends.
  for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
    const size_t end = text.find('>', at);
    if (end == std::string::npos) break;
    ++counts[text.substr(at, end - at + 1)];
  }
  return counts;
}

// Named so that the suite is picked out for the ThreadSanitizer run.
class logging_concurrency_test : public TempRootTest {};

}  // namespace

// All 320 entries come to roughly 100 KB, far too little to fill a fresh log again, so one
// rotation is the only right outcome.
TEST_F(logging_concurrency_test, ThreadsCrossingTheLimitTogetherArchiveOnceAndLoseNoEntry) {
  if (!program_output({"unzip", "-v"})) GTEST_SKIP() << "unzip is needed to read the archive";
  // A zip that counts its runs, then does the real work.
  const std::string bin = temp_root.path("/countbin");
  std::filesystem::create_directories(bin);
  // Looked up before PATH changes. Afterwards the search would find the counting script, which
  // would then exec itself without end.
  const std::string real_zip = find_on_path("zip");
  ASSERT_FALSE(real_zip.empty());
  temp_root.write("/countbin/zip", "#!/bin/sh\necho run >> '" + temp_root.path("/zip_runs") +
                                       "'\nexec '" + real_zip + "' \"$@\"\n");
  chmod((bin + "/zip").c_str(), 0755);
  ScopedEnv path("PATH", bin + ":" + std::getenv("PATH"));

  temp_root.write("/tmp/mqtt_run.log", std::string(kLimit - 2000, 'f'));
  constexpr int kThreads = 8;
  constexpr int kEntries = 40;
  const std::string pad(300, '.');
  ::testing::internal::CaptureStdout();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it; pad may be a reference since it
    // outlives the joined threads.
    threads.emplace_back([t, &pad] {
      for (int i = 0; i < kEntries; ++i) SULOG_WRITE("t", 1, "<%d-%d>%s", t, i, pad.c_str());
    });
  }
  for (std::thread& th : threads) th.join();
  ASSERT_TRUE(fsulink::testing::settle_run_log_rotation());
  ::testing::internal::GetCapturedStdout();

  // A second thread archiving on its own would add another "run" line.
  EXPECT_EQ(temp_root.read("/zip_runs"), "run\n");
  const std::string all =
      program_output({"unzip", "-p", temp_root.path("/tmp/mqtt_run.zip")}).value_or("") +
      temp_root.read("/tmp/mqtt_run.log");
  // The earlier content once, and every entry once.
  EXPECT_EQ(std::count(all.begin(), all.end(), 'f'), static_cast<long>(kLimit - 2000));
  // Whole maps are compared: a lost entry lacks its key, a doubled one counts 2, and a torn marker
  // shows up as a key nobody expects.
  std::map<std::string, int> expected;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEntries; ++i) {
      expected["<" + std::to_string(t) + "-" + std::to_string(i) + ">"] = 1;
    }
  }
  EXPECT_EQ(marker_counts(all), expected);
}

TEST_F(logging_concurrency_test, StatusReaderNeverSeesAMixedText) {
  // With its terminator this takes 1023 bytes and so fits the 1024-byte buffer below; a text cut
  // short counts as mixed.
  const std::string a(1022, 'a');
  const std::string b = "short b text";
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 20000; ++i) WEB_LOG_WRITE("%s", (i % 2 == 0 ? a : b).c_str());
    stop = true;
  });
  std::vector<std::thread> readers;
  std::atomic<int> mixed{0};
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&, r] {
      while (!stop) {
        std::string seen;
        // Each reader uses a different way to fetch the same text, so all three race with the
        // writer.
        if (r == 0) {
          seen = READ_MQTT_WEB_LOG();
        } else if (r == 1) {
          seen = fsulink::logging::status_text();
        } else {
          char buf[1024];
          SU_MQTT_WEB_LOG(buf, sizeof buf);
          seen = buf;
        }
        // An empty text is accepted because a reader may come before the first write.
        if (!seen.empty() && seen != a && seen != b) ++mixed;
      }
    });
  }
  writer.join();
  for (std::thread& th : readers) th.join();
  EXPECT_EQ(mixed.load(), 0);
}
