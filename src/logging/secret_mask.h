#pragma once

namespace fsulink::logging {

// Stands in for every password and key in the run log, on standard output and in the
// status text.
inline constexpr const char kSecretMask[] = "******";

}  // namespace fsulink::logging
