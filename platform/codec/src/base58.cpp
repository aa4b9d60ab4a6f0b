/*
 * Converts bytes to base58 text and back by reading the input as one big number, held in a vector
 * of limbs with the lowest first. Both directions feed their input in chunks through multiply_add,
 * then write out the limbs in the other base. Leading zeros add nothing to a number, so they are
 * counted beforehand and put back separately. The base58check functions wrap the plain ones,
 * adding the checksum before encoding and testing it after decoding.
 */
#include "platform/codec/src/base58.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "platform/codec/src/alphabet.h"
#include "platform/crypto/src/hash.h"

namespace codec {

namespace {

constexpr char kAlphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

constexpr std::array<std::int8_t, 256> kDigitOf = alphabet_values(kAlphabet);

// The conversions work on limbs of five base-58 digits (58^5 < 2^32) or of 32 bits, and take in
// four bytes or five digits per pass, so 100 bytes cost a few hundred multiplications.
constexpr std::uint64_t kLimb58 = 58ull * 58 * 58 * 58 * 58;
constexpr std::size_t kChecksumSize = 4;

// Multiplies the little-endian number in `limbs` (digits of base `Base`) by `factor` and adds
// `addend`.
template <std::uint64_t Base>
void multiply_add(std::vector<std::uint32_t>& limbs, std::uint64_t factor, std::uint64_t addend) {
    // The addend enters as the first carry and so lands in the lowest limb. A limb and a factor
    // are each at most 2^32, and one of them at most 58^5, so product and carry fit in 64 bits.
    std::uint64_t carry = addend;
    for (auto& limb : limbs) {
        const std::uint64_t x = limb * factor + carry;
        limb = static_cast<std::uint32_t>(x % Base);
        carry = x / Base;
    }
    // Limbs are appended only for a nonzero carry, so zero stays an empty vector and the highest
    // limb is never zero.
    while (carry != 0) {
        limbs.push_back(static_cast<std::uint32_t>(carry % Base));
        carry /= Base;
    }
}

}  // namespace

std::string base58_encode(base::ByteSpan bytes) {
    const std::size_t zeros =
        std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; }) -
        bytes.begin();
    std::vector<std::uint32_t> limbs;
    limbs.reserve(bytes.size() * 138 / 500 + 2);
    for (std::size_t i = zeros; i < bytes.size();) {
        const std::size_t take = std::min<std::size_t>(4, bytes.size() - i);
        std::uint64_t chunk = 0;
        for (std::size_t k = 0; k < take; ++k) chunk = chunk << 8 | bytes[i + k];
        // The factor makes room for just the bytes taken: six bytes go in as four with 2^32, then
        // two with 2^16.
        multiply_add<kLimb58>(limbs, 1ull << (8 * take), chunk);
        i += take;
    }
    std::string out;
    out.reserve(zeros + limbs.size() * 5);
    for (std::size_t l = 0; l < limbs.size(); ++l) {
        std::uint32_t limb = limbs[l];
        // Lower limbs must give all five digits, zeros included, but the top limb stops at its
        // last nonzero digit, or false leading '1's would appear. The bytes 0 and 58 give "21" for
        // the number and one '1' for the zero, so "121".
        const bool top = l + 1 == limbs.size();
        for (int d = 0; d < 5 && (!top || limb != 0); ++d) {
            out.push_back(kAlphabet[limb % 58]);
            limb /= 58;
        }
    }
    out.append(zeros, '1');
    std::reverse(out.begin(), out.end());
    return out;
}

std::expected<base::Bytes, Error> base58_decode(std::string_view text) {
    // A text of nothing but '1's, or an empty one, has no other character to find; its whole
    // length is then the count of zero bytes.
    const std::size_t ones = text.find_first_not_of('1') == std::string_view::npos
                                 ? text.size()
                                 : text.find_first_not_of('1');
    std::vector<std::uint32_t> limbs;
    limbs.reserve(text.size() * 733 / 4000 + 2);
    for (std::size_t i = ones; i < text.size();) {
        const std::size_t take = std::min<std::size_t>(5, text.size() - i);
        std::uint64_t chunk = 0;
        std::uint64_t factor = 1;
        for (std::size_t k = 0; k < take; ++k) {
            const std::int8_t digit = kDigitOf[static_cast<unsigned char>(text[i + k])];
            if (digit < 0) return std::unexpected(Error::invalid_character(i + k, text[i + k]));
            chunk = chunk * 58 + static_cast<std::uint64_t>(digit);
            factor *= 58;
        }
        multiply_add<(1ull << 32)>(limbs, factor, chunk);
        i += take;
    }
    base::Bytes out(ones, 0);
    out.reserve(ones + limbs.size() * 4);
    // Only zero bytes above the first nonzero one are dropped. "21" is the number 58, whose limb
    // gives three zero bytes to skip and then 58; later zeros belong to the value.
    bool leading = true;
    for (auto limb = limbs.rbegin(); limb != limbs.rend(); ++limb) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            const auto byte = static_cast<std::uint8_t>(*limb >> shift);
            if (leading && byte == 0) continue;
            leading = false;
            out.push_back(byte);
        }
    }
    return out;
}

std::string base58check_encode(base::ByteSpan payload) {
    base::Bytes data(payload.begin(), payload.end());
    const auto checksum = crypto::sha256d(payload);
    data.insert(data.end(), checksum.begin(), checksum.begin() + kChecksumSize);
    return base58_encode(data);
}

std::expected<base::Bytes, Error> base58check_decode(std::string_view text) {
    auto data = base58_decode(text);
    if (!data) return data;
    // Must come before the subtraction below, which would wrap around for fewer than four bytes.
    if (data->size() < kChecksumSize) {
        return std::unexpected(Error::with_value(Error::Kind::InvalidLength, data->size()));
    }
    const std::size_t payload_size = data->size() - kChecksumSize;
    const auto checksum = crypto::sha256d(base::ByteSpan(*data).first(payload_size));
    if (!std::equal(checksum.begin(), checksum.begin() + kChecksumSize,
                    data->begin() + payload_size)) {
        return std::unexpected(Error{Error::Kind::InvalidChecksum});
    }
    data->resize(payload_size);
    return data;
}

}  // namespace codec
