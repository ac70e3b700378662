#pragma once
// Well-formed UTF-8, as the Unicode standard's table of byte sequences defines it:
// overlong forms, surrogates and code points past U+10FFFF are not.
#include <cstddef>
#include <string_view>

namespace fsulink::platform {

// Length of the well-formed sequence that starts at text[at] (1 to 4), 0 when none does.
size_t utf8_sequence_length(std::string_view text, size_t at);

bool valid_utf8(std::string_view text);

}  // namespace fsulink::platform
