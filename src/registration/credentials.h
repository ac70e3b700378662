#pragma once
// The members of the registration answer that carry the credentials: "data" holding
// "deviceSecret" and "productId".
#include <cstddef>

namespace fsulink::registration {

// Room in each of the host's result buffers, terminator included (LOGININFO_RESULT_SIZE).
inline constexpr size_t kResultCapacity = 100;

// Results of Request_mq_logininfo.
inline constexpr int kRegistered = 0;
inline constexpr int kAnswerNotJson = -1;
inline constexpr int kNotRegistered = -2;

// Reads the answer's JSON text into the two buffers (each of kResultCapacity bytes):
// kRegistered when both values were found and copied, kAnswerNotJson, or kNotRegistered
// when one is missing or does not fit. A value is a string or a number (its decimal
// text); a null, boolean, object or array counts as missing. A value found is copied (terminated)
// even when the other is missing; a value too long is refused and nothing of it is copied. Writes
// the run-log entries of each value, the secret only as the mask.
int read_credentials(const char* answer, char* device_secret, char* product_id);

}  // namespace fsulink::registration
