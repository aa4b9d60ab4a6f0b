// Segwit addresses: a witness version and program in bech32 (version 0) or bech32m (versions 1
// to 16), and Liquid's confidential form, which puts a blinding key before the program and uses
// blech32 or blech32m.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/base/src/bytes.h"
#include "platform/codec/src/error.h"

namespace codec {

struct WitnessProgram {
    std::uint8_t version = 0;
    base::Bytes program;
    friend bool operator==(const WitnessProgram&, const WitnessProgram&) = default;
};

// The 33 bytes of a compressed public key as an address carries them; whether they are a point
// of the curve is for the key layer to check.
struct CompressedKeyBytes : base::ByteArray<33> {
    using ByteArray::ByteArray;
};

struct SegwitAddress {
    std::string hrp;  // lower case; the caller compares it with its network's
    WitnessProgram witness;
    friend bool operator==(const SegwitAddress&, const SegwitAddress&) = default;
};

struct ConfidentialSegwitAddress {
    std::string hrp;
    CompressedKeyBytes blinding_key;
    WitnessProgram witness;
    friend bool operator==(const ConfidentialSegwitAddress&,
                           const ConfidentialSegwitAddress&) = default;
};

// Fails with InvalidWitnessVersion (above 16) or InvalidProgramLength (outside 2 to 40 bytes,
// or not 20 or 32 for version 0). `hrp` is as for bech32_encode.
std::expected<std::string, Error> encode_segwit_address(std::string_view hrp,
                                                        const WitnessProgram& witness);

// The bech32 checks, then: some data (InvalidLength), the version (InvalidWitnessVersion), the
// variant that the version requires (InvalidChecksum), the fill (InvalidPadding) and the program
// length (InvalidProgramLength).
std::expected<SegwitAddress, Error> decode_segwit_address(std::string_view text);

std::expected<std::string, Error> encode_confidential_segwit_address(
    std::string_view hrp, const CompressedKeyBytes& blinding_key, const WitnessProgram& witness);

// As decode_segwit_address with blech32; the first 33 bytes of the payload are the key.
std::expected<ConfidentialSegwitAddress, Error> decode_confidential_segwit_address(
    std::string_view text);

}  // namespace codec
