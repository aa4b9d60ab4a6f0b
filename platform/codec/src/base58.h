// Base58 with the Bitcoin alphabet, and base58check (payload followed by the first four bytes of
// its double SHA-256).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/base/src/bytes.h"
#include "platform/codec/src/error.h"

namespace codec {

// Each leading zero byte becomes a leading '1'.
std::string base58_encode(base::ByteSpan bytes);

// Fails with InvalidCharacter (position of the first character outside the alphabet; white
// space included). The empty text is the empty byte string.
std::expected<base::Bytes, Error> base58_decode(std::string_view text);

std::string base58check_encode(base::ByteSpan payload);

// The payload without its checksum. Fails as base58_decode does, with InvalidLength when fewer
// than four bytes decode, and with InvalidChecksum.
std::expected<base::Bytes, Error> base58check_decode(std::string_view text);

}  // namespace codec
