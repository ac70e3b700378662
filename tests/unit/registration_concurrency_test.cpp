// Registrations keep no shared state: several host threads registering at once each get
// their own complete answer, and every socket is closed afterwards.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fsulink.h"
#include "support/registration_server.h"
#include "support/temp_root.h"

namespace {

using fsulink::testing::RegistrationServer;
using fsulink::testing::TempRootTest;

size_t open_descriptors() {
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

class RegistrationConcurrency : public TempRootTest {};

TEST_F(RegistrationConcurrency, ThreadsRegisteringAtOnceEachGetTheirAnswer) {
  RegistrationServer server({"--answer",
                             "{\"data\": {\"deviceSecret\": \"s-1\", \"productId\": \"p-1\"}}",
                             "--segments", "3", "--segment-gap-ms", "5"});
  constexpr int kThreads = 4;
  constexpr int kEach = 5;
  // The run log keeps its file open once it has written: open it before counting.
  SULOG_WRITE("test", __LINE__, "registrations start");
  const size_t before = open_descriptors();
  std::atomic<int> registered{0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string id = "FSU-" + std::to_string(t);
      for (int i = 0; i < kEach; ++i) {
        char secret[LOGININFO_RESULT_SIZE] = {};
        char product[LOGININFO_RESULT_SIZE] = {};
        const int result =
            Request_mq_logininfo(id.c_str(), "127.0.0.1", server.port(), secret, product);
        if (result == 0 && std::string(secret) == "s-1" && std::string(product) == "p-1") {
          ++registered;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(registered.load(), kThreads * kEach);
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
