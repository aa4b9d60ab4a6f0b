// Bech32 and bech32m texts (BIP-173, BIP-350), and blech32 and blech32m: the same texts with a
// 12-character checksum, used by Liquid's confidential segwit addresses.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/codec/src/error.h"

namespace codec {

// Which checksum constant a text carries. For the blech32 functions, Bech32 means blech32 and
// Bech32m means blech32m.
enum class Bech32Variant : std::uint8_t { Bech32, Bech32m };

// A decoded text: its human-readable part in lower case and its data as 5-bit values, checksum
// removed.
struct Bech32Data {
    std::string hrp;
    Bech32Variant variant;
    std::vector<std::uint8_t> values;
    friend bool operator==(const Bech32Data&, const Bech32Data&) = default;
};

// Writes lower case. `hrp` is a constant of the caller (1 to 83 characters from '!' to '~', no
// upper case) and every value is below 32; anything else is a bug and aborts.
std::string bech32_encode(std::string_view hrp, std::span<const std::uint8_t> values,
                          Bech32Variant variant);
std::string blech32_encode(std::string_view hrp, std::span<const std::uint8_t> values,
                           Bech32Variant variant);

// Checks, in this order: every character between '!' and '~' (InvalidCharacter), not mixed case
// (MixedCase), the whole length at most 90 for bech32 and 1000 for blech32 (InvalidLength), a
// separator (MissingSeparator), a non-empty part before it (EmptyHrp), room for the checksum
// (InvalidLength), data characters of the alphabet (InvalidCharacter), the checksum of either
// variant (InvalidChecksum). Upper-case texts are accepted.
std::expected<Bech32Data, Error> bech32_decode(std::string_view text);
std::expected<Bech32Data, Error> blech32_decode(std::string_view text);

// Regroups bytes into 5-bit values, the last one filled with zero bits.
std::vector<std::uint8_t> bytes_to_values(base::ByteSpan bytes);

// The reverse. Fails with InvalidPadding when the values leave 5 or more bits over or non-zero
// fill bits.
std::expected<base::Bytes, Error> values_to_bytes(std::span<const std::uint8_t> values);

}  // namespace codec
