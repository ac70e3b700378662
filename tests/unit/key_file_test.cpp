// The key file of the signed registration and the appender: the PEM lines for keys of
// several lengths, owner-only and never written through a planted link; the signed
// variant's entries show the mask in place of the key.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fsulink.h"
#include "logging/run_log.h"
#include "support/run_log_entries.h"
#include "support/temp_root.h"

namespace {

using fsulink::testing::run_log_entries;
using fsulink::testing::TempRootTest;

class KeyFile : public TempRootTest {};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string key_of(size_t length) {
  static constexpr char kBase64[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string key;
  for (size_t i = 0; i < length; ++i) key += kBase64[(i * 7) % 64];
  return key;
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST_F(KeyFile, HoldsTheKeyIn64CharacterLinesBetweenTheMarkers) {
  struct Case {
    size_t key_length;
    size_t key_lines;
    size_t last_line;
  } cases[] = {{0, 0, 0}, {64, 1, 64}, {65, 2, 1}, {1624, 26, 24}};
  const std::string path = temp_root.path("/tmp/key.pem");
  for (const Case& c : cases) {
    const std::string key = key_of(c.key_length);
    Create_PEM_FILE(key.c_str(), path.c_str());
    const std::string content = temp_root.read("/tmp/key.pem");
    const std::vector<std::string> lines = lines_of(content);
    ASSERT_EQ(lines.size(), c.key_lines + 2) << c.key_length;
    EXPECT_EQ(lines.front(), "-----BEGIN PRIVATE KEY-----");
    EXPECT_EQ(lines.back(), "-----END PRIVATE KEY-----");
    EXPECT_EQ(content.back(), '\n');
    std::string joined;
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
      EXPECT_EQ(lines[i].size(), i + 2 == lines.size() ? c.last_line : 64u) << c.key_length;
      joined += lines[i];
    }
    EXPECT_EQ(joined, key);
    EXPECT_EQ(mode_of(path) & 0777, 0600u) << "owner-only";
  }
}

// The old file goes: a longer earlier key never leaves a tail, and a file another user
// could read is not reused.
TEST_F(KeyFile, ReplacesTheOldFileInsteadOfWritingIntoIt) {
  const std::string path = temp_root.path("/tmp/key.pem");
  temp_root.write("/tmp/key.pem", std::string(5000, 'x'));
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  Create_PEM_FILE("QUJD", path.c_str());
  EXPECT_EQ(temp_root.read("/tmp/key.pem"),
            "-----BEGIN PRIVATE KEY-----\nQUJD\n-----END PRIVATE KEY-----\n");
  EXPECT_EQ(mode_of(path) & 0777, 0600u);
}

TEST_F(KeyFile, NeverWritesThroughAPlantedSymlink) {
  temp_root.write("/tmp/target", "keep");
  const std::string path = temp_root.path("/tmp/key.pem");
  ASSERT_EQ(symlink(temp_root.path("/tmp/target").c_str(), path.c_str()), 0);
  Create_PEM_FILE("QUJD", path.c_str());
  EXPECT_EQ(temp_root.read("/tmp/target"), "keep");
  EXPECT_TRUE(S_ISREG(mode_of(path))) << "the link is replaced by the key file itself";
}

TEST_F(KeyFile, AppenderAppendsAndReportsWhatFails) {
  const std::string path = temp_root.path("/tmp/info");
  EXPECT_EQ(WriteInfoToFile(path.c_str(), "first\n"), 1);
  EXPECT_EQ(mode_of(path) & 0777, 0700u);
  EXPECT_EQ(WriteInfoToFile(path.c_str(), "second"), 1);
  EXPECT_EQ(temp_root.read("/tmp/info"), "first\nsecond");

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(WriteInfoToFile(temp_root.path("/missing/info").c_str(), "x"), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind("open", 0), 0u);
  EXPECT_EQ(WriteInfoToFile(nullptr, "x"), -1);
  EXPECT_EQ(WriteInfoToFile(path.c_str(), nullptr), -1);
}

// The path is the host's: a symlink it placed there leads the text to its target, as
// for any program's write. The plug-in's own files refuse links (shared_files_test).
TEST_F(KeyFile, AppenderFollowsTheHostsSymlink) {
  temp_root.write("/tmp/target", "kept\n");
  const std::string path = temp_root.path("/tmp/info");
  ASSERT_EQ(symlink(temp_root.path("/tmp/target").c_str(), path.c_str()), 0);
  EXPECT_EQ(WriteInfoToFile(path.c_str(), "added"), 1);
  EXPECT_EQ(temp_root.read("/tmp/target"), "kept\nadded");
  EXPECT_TRUE(S_ISLNK(mode_of(path))) << "the link stays";

  const std::string dangling = temp_root.path("/tmp/dangling");
  ASSERT_EQ(symlink(temp_root.path("/tmp/made").c_str(), dangling.c_str()), 0);
  EXPECT_EQ(WriteInfoToFile(dangling.c_str(), "new"), 1);
  EXPECT_EQ(temp_root.read("/tmp/made"), "new");
}

// ---- The signed variant -------------------------------------------------------------

std::string whole_log() {
  std::ifstream in(fsulink::logging::run_log_path(), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(KeyFile, SignedVariantLeavesTheKeyFileAndReportsTheSignatureFailed) {
  const std::string key = key_of(1624);
  char password[LOGININFO_RESULT_SIZE] = "keep-p";
  char product[LOGININFO_RESULT_SIZE] = "keep-q";
  char business[LOGININFO_RESULT_SIZE] = "keep-b";
  EXPECT_EQ(HttpRequest_MQ_logininfo("dev-1", "tenant-9", key.c_str(), "127.0.0.1", 1, password,
                                     product, business),
            -1);
  EXPECT_STREQ(password, "keep-p");
  EXPECT_STREQ(product, "keep-q");
  EXPECT_STREQ(business, "keep-b");
  EXPECT_EQ(lines_of(temp_root.read("/tmp/request.pem")).size(), 28u);

  const auto request = run_log_entries("requestString");
  ASSERT_EQ(request.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      request[0].text,
      std::regex(R"(:deviceId=dev-1&tenantId=tenant-9&timestamp=\d{10}000&key=\*{6})")))
      << request[0].text;
  const auto signature = run_log_entries("Return_Sha265WithRsa");
  ASSERT_EQ(signature.size(), 1u);
  EXPECT_EQ(signature[0].text, ":签名认证失败");
  EXPECT_EQ(whole_log().find(key.substr(0, 64)), std::string::npos) << "the key was logged";
}

// The string to be signed has 2048 bytes: inputs that do not fit are refused whole,
// and no key file is made from them.
TEST_F(KeyFile, SignedVariantRefusesInputsTooLongForTheString) {
  const std::string fits = key_of(2048 - 49 - 2);  // with "d" and "t" as the IDs
  const std::string too_long = fits + "A";
  EXPECT_EQ(HttpRequest_MQ_logininfo("d", "t", too_long.c_str(), "", 0, nullptr, nullptr, nullptr),
            -1);
  EXPECT_FALSE(temp_root.exists("/tmp/request.pem"));
  EXPECT_EQ(HttpRequest_MQ_logininfo("d", "t", fits.c_str(), "", 0, nullptr, nullptr, nullptr), -1);
  EXPECT_TRUE(temp_root.exists("/tmp/request.pem"));
  EXPECT_EQ(HttpRequest_MQ_logininfo(nullptr, "t", "k", "", 0, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(run_log_entries("Return_Sha265WithRsa").size(), 3u);
}

}  // namespace
