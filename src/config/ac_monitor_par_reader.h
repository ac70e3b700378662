#pragma once
// The reader behind "/etc/AC_MONITOR_PAR", with a syntax of its own: pairs are written
// key=value, one per line or several on a line separated by '|'. The key is found where
// its text first stands in a pair's key, before that pair's first '=' or ':' (also
// inside a longer word, never inside a value), the one character after it is skipped
// whatever it is, and the value runs to the first CR, LF or '|' or to the end of the
// file, at most kAcValueMax characters.
//
// The file helpers here belong to the profile alone; the run parameters' exported
// helpers of the same names keep their own results.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace fsulink::config::ac_monitor {

inline constexpr size_t kAcValueMax = 99;

// 1 when something exists at path, else 0.
int IsFileExist(const std::string& path);
// Opened for reading; invalid when it cannot be opened.
platform::UniqueFd get_fd(const std::string& path);
// The size in bytes, or -1 when the file cannot be examined.
long long get_file_size(const std::string& path);

// The value of key in content, or nullopt when the key does not occur (or is empty).
std::optional<std::string> find_value(std::string_view content, std::string_view key);

// The value of key in the file at path (used as given). A missing file is created empty
// (mode 0700) and, like an empty or unreadable file, yields nullopt. Re-entrant.
std::optional<std::string> ReadPar(const std::string& path, std::string_view key);

}  // namespace fsulink::config::ac_monitor
