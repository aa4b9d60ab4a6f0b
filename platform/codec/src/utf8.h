// UTF-8 well-formedness, shared by the codecs whose text strings must hold UTF-8.
#pragma once

#include <string_view>

namespace codec {

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view text);

}  // namespace codec
