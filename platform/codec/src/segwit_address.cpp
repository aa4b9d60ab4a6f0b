/*
 * Converts between a witness program and its address text, plain or confidential. Encoding checks
 * the program, puts the version in front of the regrouped payload and picks the checksum variant
 * from the version. Decoding runs the other way: the text decoder's result goes through split(),
 * and the program it yields must pass the same check_program(). The confidential pair differs in
 * using blech32 and in carrying the blinding key ahead of the program.
 */
#include "platform/codec/src/segwit_address.h"

#include "platform/codec/src/bech32.h"

namespace codec {

namespace {

constexpr std::uint8_t kMaxVersion = 16;

// The version is tested first, so version 17 with a bad length is reported as a bad version.
std::expected<void, Error> check_program(const WitnessProgram& witness) {
    if (witness.version > kMaxVersion) {
        return std::unexpected(
            Error::with_value(Error::Kind::InvalidWitnessVersion, witness.version));
    }
    const std::size_t n = witness.program.size();
    // Version 0 is stricter than the rest: 33 bytes pass for version 1 but fail for version 0.
    if (n < 2 || n > 40 || (witness.version == 0 && n != 20 && n != 32)) {
        return std::unexpected(Error::with_value(Error::Kind::InvalidProgramLength, n));
    }
    return {};
}

// Version 0 keeps the original checksum; every later version needs the modified one.
Bech32Variant variant_for(std::uint8_t version) {
    return version == 0 ? Bech32Variant::Bech32 : Bech32Variant::Bech32m;
}

// The version takes a whole value of its own and is not part of the bit regrouping. A 20-byte
// program is 160 bits, so 32 five-bit values, or 33 with the version.
std::vector<std::uint8_t> values_of(std::uint8_t version, base::ByteSpan payload) {
    std::vector<std::uint8_t> values{version};
    const auto rest = bytes_to_values(payload);
    values.insert(values.end(), rest.begin(), rest.end());
    return values;
}

// `bytes` is everything after the version: the program alone, or the key and then the program.
struct Payload {
    std::string hrp;
    std::uint8_t version;
    base::Bytes bytes;
};

// Takes the decoder's result whole, failure included, so that the bech32 and blech32 paths can
// share it. It leaves the program length to the callers, since it can't tell whether a key is
// present.
std::expected<Payload, Error> split(std::expected<Bech32Data, Error> decoded) {
    if (!decoded) return std::unexpected(decoded.error());
    if (decoded->values.empty())
        return std::unexpected(Error::with_value(Error::Kind::InvalidLength, 0));
    const std::uint8_t version = decoded->values[0];
    if (version > kMaxVersion) {
        return std::unexpected(Error::with_value(Error::Kind::InvalidWitnessVersion, version));
    }
    // A checksum that verified can still be refused here: version 1 with the plain Bech32 variant
    // fails.
    if (decoded->variant != variant_for(version))
        return std::unexpected(Error{Error::Kind::InvalidChecksum});
    // Skipping the version value makes the regrouping start at the first bit of the payload.
    auto bytes = values_to_bytes(std::span(decoded->values).subspan(1));
    if (!bytes) return std::unexpected(bytes.error());
    return Payload{std::move(decoded->hrp), version, std::move(*bytes)};
}

}  // namespace

std::expected<std::string, Error> encode_segwit_address(std::string_view hrp,
                                                        const WitnessProgram& witness) {
    if (auto ok = check_program(witness); !ok) return std::unexpected(ok.error());
    return bech32_encode(hrp, values_of(witness.version, witness.program),
                         variant_for(witness.version));
}

std::expected<SegwitAddress, Error> decode_segwit_address(std::string_view text) {
    auto payload = split(bech32_decode(text));
    if (!payload) return std::unexpected(payload.error());
    SegwitAddress out{std::move(payload->hrp), {payload->version, std::move(payload->bytes)}};
    if (auto ok = check_program(out.witness); !ok) return std::unexpected(ok.error());
    return out;
}

std::expected<std::string, Error> encode_confidential_segwit_address(
    std::string_view hrp, const CompressedKeyBytes& blinding_key, const WitnessProgram& witness) {
    // Checks the program before the key joins it; with the key, a 20-byte program makes 53 bytes,
    // above the limit of 40.
    if (auto ok = check_program(witness); !ok) return std::unexpected(ok.error());
    base::Bytes payload = blinding_key.to_vector();
    base::append(payload, witness.program);
    return blech32_encode(hrp, values_of(witness.version, payload), variant_for(witness.version));
}

std::expected<ConfidentialSegwitAddress, Error> decode_confidential_segwit_address(
    std::string_view text) {
    auto payload = split(blech32_decode(text));
    if (!payload) return std::unexpected(payload.error());
    // Without this, taking the first 33 bytes below would run past the end. Exactly 33 bytes pass
    // here and leave an empty program, which check_program() then refuses.
    if (payload->bytes.size() < CompressedKeyBytes::kSize) {
        return std::unexpected(Error::with_value(Error::Kind::InvalidProgramLength, 0));
    }
    // A view into `payload`, which stays in place while the key and the program are copied out of
    // it.
    const base::ByteSpan bytes(payload->bytes);
    ConfidentialSegwitAddress out{
        std::move(payload->hrp),
        *CompressedKeyBytes::from_span<CompressedKeyBytes>(bytes.first(CompressedKeyBytes::kSize)),
        {payload->version, base::Bytes(bytes.begin() + CompressedKeyBytes::kSize, bytes.end())},
    };
    if (auto ok = check_program(out.witness); !ok) return std::unexpected(ok.error());
    return out;
}

}  // namespace codec
