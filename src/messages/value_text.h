#pragma once
// The value texts of the messages (Return_IntString and its kin): "%ld", "%f", "%.3f"
// and the local time "YYYY-MM-DD HH:MM:SS". Each text lives in a buffer of the calling
// thread's own, valid until that thread's next call of the same helper.
#include <cstdint>

namespace fsulink::messages {

const char* int_value_text(int32_t value);
const char* float_value_text(float value);
const char* float3_value_text(float value);
const char* time_now_text();

}  // namespace fsulink::messages
