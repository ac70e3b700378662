/*
 * Reads the whole run log into memory, finds where entries start by the shape of their date, and
 * cuts the text between starts into tag, line number and text. Also writes filler entries until a
 * pending log rotation is complete.
 */
#include "support/run_log_entries.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "fsulink.h"
#include "logging/run_log.h"

namespace fsulink::testing {

namespace {

// "\n[YYYY-MM-DD HH:MM:SS " opens every entry.
constexpr char kDateShape[] = "\n[dddd-dd-dd dd:dd:dd ";
// The length without the terminating zero, 22 characters, which is where the tag begins.
constexpr size_t kHeaderLead = sizeof kDateShape - 1;
constexpr char kTagLineGap[] = "      ";

bool entry_starts_at(const std::string& log, size_t pos) {
  if (pos + kHeaderLead > log.size()) return false;
  for (size_t i = 0; i < kHeaderLead; ++i) {
    // A 'd' in the shape stands for any digit; other characters must match exactly.
    const char want = kDateShape[i];
    const char have = log[pos + i];
    if (want == 'd' ? !std::isdigit(static_cast<unsigned char>(have)) : want != have) return false;
  }
  return true;
}

RunLogEntry parse_entry(const std::string& raw) {
  RunLogEntry e;
  const size_t close = raw.find(']', kHeaderLead);
  if (close == std::string::npos) {
    e.text = raw;
    return e;
  }
  const std::string header = raw.substr(kHeaderLead, close - kHeaderLead);
  const size_t gap = header.rfind(kTagLineGap);
  if (gap != std::string::npos) {
    e.tag = header.substr(0, gap);
    e.line =
        static_cast<int>(std::strtol(header.c_str() + gap + sizeof kTagLineGap - 1, nullptr, 10));
  }
  e.text = raw.substr(close + 1);
  return e;
}

}  // namespace

std::vector<RunLogEntry> run_log_entries() {
  std::ifstream in(logging::run_log_path(), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  const std::string log = s.str();
  std::vector<size_t> starts;
  for (size_t pos = log.find("\n["); pos != std::string::npos; pos = log.find("\n[", pos + 1)) {
    // A logged text may contain a line that begins with a bracket; without the date shape it stays
    // part of its entry.
    if (entry_starts_at(log, pos)) starts.push_back(pos);
  }
  std::vector<RunLogEntry> out;
  for (size_t i = 0; i < starts.size(); ++i) {
    const size_t end = i + 1 < starts.size() ? starts[i + 1] : log.size();
    out.push_back(parse_entry(log.substr(starts[i], end - starts[i])));
  }
  return out;
}

std::vector<RunLogEntry> run_log_entries(const std::string& tag) {
  std::vector<RunLogEntry> out;
  for (RunLogEntry& e : run_log_entries()) {
    if (e.tag == tag) out.push_back(std::move(e));
  }
  return out;
}

}  // namespace fsulink::testing

namespace fsulink::testing {

bool settle_run_log_rotation() {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (logging::run_log_rotation_pending()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // These entries stay in the log, so a test that counts all entries afterwards sees them too.
    // The pause above limits them to about 3000 in 30 s.
    SULOG_WRITE("settle", 1, "%s", "");
  }
  return true;
}

}  // namespace fsulink::testing
