#include "support/run_log_entries.h"

#include <fstream>
#include <sstream>

#include "logging/run_log.h"

namespace fsulink::testing {

namespace {

constexpr char kEntryStart[] = "\n[";
constexpr size_t kTimeStampWidth = 20;  // "YYYY-MM-DD HH:MM:SS "
constexpr char kTagGap[] = "      ";

RunLogEntry parse(const std::string& raw) {
  RunLogEntry e;
  const size_t close = raw.find(']', kTimeStampWidth);
  if (close == std::string::npos) {
    e.text = raw;
    return e;
  }
  const std::string header = raw.substr(kTimeStampWidth, close - kTimeStampWidth);
  const size_t gap = header.rfind(kTagGap);
  if (gap != std::string::npos) {
    e.tag = header.substr(0, gap);
    e.line = std::atoi(header.c_str() + gap + sizeof kTagGap - 1);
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
  std::vector<RunLogEntry> entries;
  size_t at = log.find(kEntryStart);
  while (at != std::string::npos) {
    const size_t begin = at + sizeof kEntryStart - 1;
    const size_t next = log.find(kEntryStart, begin);
    entries.push_back(parse(log.substr(begin, next == std::string::npos ? next : next - begin)));
    at = next;
  }
  return entries;
}

std::vector<RunLogEntry> run_log_entries(const std::string& tag) {
  std::vector<RunLogEntry> matching;
  for (RunLogEntry& e : run_log_entries()) {
    if (e.tag == tag) matching.push_back(std::move(e));
  }
  return matching;
}

}  // namespace fsulink::testing
