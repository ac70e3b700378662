#pragma once
// The key=value reader behind "/etc/mqtt_par.set" and the plug-in's trigger files.
//
// A key is found wherever "key=" first occurs in the file (also inside a longer name);
// its value runs to the first CR, LF or ';' or to the end of the file, at most
// kParValueMax characters. Blanks belong to keys and values; there are no comments,
// quotes or escapes.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fsulink::config {

inline constexpr size_t kParValueMax = 2040;
// A parameter file is a few lines; anything beyond this is not read.
inline constexpr size_t kParFileMax = size_t{1024} * 1024;

// The value of key in content, or nullopt when "key=" does not occur.
std::optional<std::string> find_par(std::string_view content, std::string_view key);

// The value of key in the file at path (used as given). A missing file is created empty
// (mode 0700) and, like an empty or unreadable file, yields nullopt. Re-entrant.
std::optional<std::string> read_par(const std::string& path, std::string_view key);

}  // namespace fsulink::config
