// Base64 with the standard alphabet ("+" and "/") and "=" fill (RFC 4648 section 4).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/base/src/bytes.h"
#include "platform/codec/src/error.h"

namespace codec {

std::string base64_encode(base::ByteSpan bytes);

// Only the canonical text is accepted: a length that is a multiple of 4 (InvalidLength), no
// character outside the alphabet and no "=" but the one or two that end the text
// (InvalidCharacter), and zero fill bits in the last character (InvalidPadding).
std::expected<base::Bytes, Error> base64_decode(std::string_view text);

}  // namespace codec
