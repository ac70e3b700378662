#pragma once
// The kept snapshots' compression (zstd). A snapshot is packed against the one kept before
// it, given as a prefix: between two uploads only the changed values and the "Time" differ,
// so the packed form holds little more than those.
#include <optional>
#include <string>
#include <string_view>

namespace fsulink::mqtt {

// bytes packed, against prefix when it is not empty. Nullopt when the library fails
// (out of memory).
std::optional<std::string> pack_snapshot(std::string_view bytes, std::string_view prefix);

// The bytes of a snapshot packed against the same prefix. Nullopt when packed is not such
// a snapshot, or the library fails.
std::optional<std::string> unpack_snapshot(std::string_view packed, std::string_view prefix);

}  // namespace fsulink::mqtt
