/*
 * Encodes and decodes checksummed base-32 text, with one shared implementation driven by a Family
 * record for each checksum code. The public functions only pick the family. Encoding feeds the
 * human-readable part, the values and then zeros through a Polymod, and writes its final state as
 * the checksum. Decoding feeds the received checksum too and compares the state with the two
 * variant constants. The two regrouping functions convert between bytes and 5-bit values and are
 * separate steps: the encoder and decoder never call them.
 */
#include "platform/codec/src/bech32.h"

#include <array>

#include "platform/base/src/assert.h"
#include "platform/codec/src/alphabet.h"

namespace codec {

namespace {

constexpr char kCharset[] = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

// Decoding looks up the character as received, so an upper-case letter must map to the same value
// as its lower-case form. A negative entry marks a character outside the alphabet.
constexpr std::array<std::int8_t, 256> kValueOf = alphabet_values(kCharset, true);

// The two checksum families differ only in their BCH code: checksum length, generator, the
// constants of the two variants, and the longest text accepted.
struct Family {
    std::size_t checksum_length;
    std::array<std::uint64_t, 5> generator;
    std::uint64_t constant_plain;
    std::uint64_t constant_modified;
    std::size_t max_length;
};

constexpr Family kBech32{
    6, {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3}, 1, 0x2bc830a3, 90,
};

// Confidential addresses carry a 33-byte key besides the program, hence a longer limit.
constexpr Family kBlech32{
    12,
    {0x7d52fba40bd886, 0x5e8dbf1a03950c, 0x1c3a3c74072a18, 0x385d72fa0e5139, 0x7093e5a608865b},
    1,
    0x455972a3350f7a1,
    1000,
};

// Computes the checksum as the remainder of a polynomial division, one 5-bit symbol at a time. The
// state holds checksum_length symbols and starts at 1, so that leading zero symbols still change
// the result. The order of feeding matters: human-readable part first, then the data.
class Polymod {
public:
    // The shift leaves the oldest symbol alone at the top: 25 for the 6-symbol code with its
    // 30-bit state, 55 for the 12-symbol code with its 60-bit state. mask_ is computed from
    // shift_, so shift_ must stay declared before it.
    explicit Polymod(const Family& family)
        : family_(family), shift_(5 * family.checksum_length - 5), mask_((1ull << shift_) - 1) {}

    void feed(std::uint8_t value) {
        const std::uint64_t top = checksum_ >> shift_;
        checksum_ = ((checksum_ & mask_) << 5) ^ value;
        // Masks, not branches: the bits of the top are as good as random, and a mispredicted
        // branch per bit dominated encoding a page of addresses.
        for (int i = 0; i < 5; ++i) {
            // Subtracting the bit from 0 gives all ones for a set bit and zero for a clear one, so
            // the generator word is either mixed in whole or left out.
            checksum_ ^= (0 - ((top >> i) & 1)) & family_.generator[i];
        }
    }

    // The human-readable part enters as its high bits, a zero, then its low bits.
    void feed_hrp(std::string_view hrp) {
        for (const char c : hrp)
            feed(static_cast<std::uint8_t>(static_cast<unsigned char>(c) >> 5));
        feed(0);
        for (const char c : hrp) feed(static_cast<std::uint8_t>(c & 0x1f));
    }

    std::uint64_t value() const { return checksum_; }

private:
    // Held by reference, so the family must outlive the object; both families are constants at
    // namespace scope.
    const Family& family_;
    unsigned shift_;
    std::uint64_t mask_;
    std::uint64_t checksum_ = 1;
};

std::uint64_t constant_of(const Family& family, Bech32Variant variant) {
    return variant == Bech32Variant::Bech32 ? family.constant_plain : family.constant_modified;
}

std::string encode(const Family& family, std::string_view hrp, std::span<const std::uint8_t> values,
                   Bech32Variant variant) {
    // 83 is what the shorter limit leaves: 83 characters, the separator and 6 checksum characters
    // make 90.
    VM_ASSERT(!hrp.empty() && hrp.size() <= 83, "human-readable part must be 1 to 83 characters");
    for (const char c : hrp) {
        VM_ASSERT(c >= '!' && c <= '~' && !(c >= 'A' && c <= 'Z'),
                  "human-readable part must be lower-case printable text");
    }
    Polymod polymod(family);
    polymod.feed_hrp(hrp);
    std::string out(hrp);
    out.reserve(hrp.size() + 1 + values.size() + family.checksum_length);
    out.push_back('1');
    for (const std::uint8_t v : values) {
        VM_ASSERT(v < 32, "bech32 values must have 5 bits");
        polymod.feed(v);
        out.push_back(kCharset[v]);
    }
    // Zeros stand in for the checksum symbols. When the decoder later feeds the real symbols in
    // their place, they are XORed into this same state and leave exactly the variant's constant.
    for (std::size_t i = 0; i < family.checksum_length; ++i) polymod.feed(0);
    const std::uint64_t checksum = polymod.value() ^ constant_of(family, variant);
    for (std::size_t i = 0; i < family.checksum_length; ++i) {
        // The most significant symbol goes first: for the 6-symbol code the shifts run 25, 20, 15,
        // 10, 5, 0.
        out.push_back(kCharset[(checksum >> (5 * (family.checksum_length - 1 - i))) & 0x1f]);
    }
    return out;
}

std::expected<Bech32Data, Error> decode(const Family& family, std::string_view text) {
    bool lower = false;
    bool upper = false;
    // This pass covers the whole text before any other test, so a bad character is reported ahead
    // of mixed case or a wrong length.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '!' || c > '~') return std::unexpected(Error::invalid_character(i, c));
        lower = lower || (c >= 'a' && c <= 'z');
        upper = upper || (c >= 'A' && c <= 'Z');
    }
    if (lower && upper) return std::unexpected(Error{Error::Kind::MixedCase});
    if (text.size() > family.max_length) {
        return std::unexpected(Error::with_value(Error::Kind::InvalidLength, text.size()));
    }
    // The last '1' is the separator: the data alphabet has no '1', while the human-readable part
    // may contain some.
    const std::size_t separator = text.rfind('1');
    if (separator == std::string_view::npos)
        return std::unexpected(Error{Error::Kind::MissingSeparator});
    if (separator == 0) return std::unexpected(Error{Error::Kind::EmptyHrp});
    const std::size_t data_length = text.size() - separator - 1;
    if (data_length < family.checksum_length) {
        return std::unexpected(Error::with_value(Error::Kind::InvalidLength, text.size()));
    }

    Bech32Data out;
    out.hrp.reserve(separator);
    for (std::size_t i = 0; i < separator; ++i) {
        const char c = text[i];
        // The checksum is computed over the lower-case form, which is the only one the encoder
        // takes, so folding must come before feed_hrp.
        out.hrp.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    Polymod polymod(family);
    polymod.feed_hrp(out.hrp);
    out.values.reserve(data_length);
    for (std::size_t i = separator + 1; i < text.size(); ++i) {
        const std::int8_t v = kValueOf[static_cast<unsigned char>(text[i])];
        if (v < 0) return std::unexpected(Error::invalid_character(i, text[i]));
        polymod.feed(static_cast<std::uint8_t>(v));
        out.values.push_back(static_cast<std::uint8_t>(v));
    }
    if (polymod.value() == family.constant_plain) {
        out.variant = Bech32Variant::Bech32;
    } else if (polymod.value() == family.constant_modified) {
        out.variant = Bech32Variant::Bech32m;
    } else {
        return std::unexpected(Error{Error::Kind::InvalidChecksum});
    }
    // The checksum symbols were collected with the data because the polynomial needs them; they
    // are cut off once verified. The earlier length check keeps this subtraction from wrapping.
    out.values.resize(data_length - family.checksum_length);
    return out;
}

}  // namespace

std::string bech32_encode(std::string_view hrp, std::span<const std::uint8_t> values,
                          Bech32Variant variant) {
    return encode(kBech32, hrp, values, variant);
}

std::string blech32_encode(std::string_view hrp, std::span<const std::uint8_t> values,
                           Bech32Variant variant) {
    return encode(kBlech32, hrp, values, variant);
}

std::expected<Bech32Data, Error> bech32_decode(std::string_view text) {
    return decode(kBech32, text);
}

std::expected<Bech32Data, Error> blech32_decode(std::string_view text) {
    return decode(kBlech32, text);
}

std::vector<std::uint8_t> bytes_to_values(base::ByteSpan bytes) {
    std::vector<std::uint8_t> out;
    // The bit count divided by 5 and rounded up: 20 bytes give 160 bits and 32 values.
    out.reserve((bytes.size() * 8 + 4) / 5);
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (const std::uint8_t b : bytes) {
        // At most 4 bits are left over from the previous byte, so 12 bits hold them and the new 8.
        accumulator = (accumulator << 8 | b) & 0xfff;
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            out.push_back(static_cast<std::uint8_t>((accumulator >> bits) & 0x1f));
        }
    }
    // The leftover bits move to the top of the last value. The single byte 0xff gives 31, then its
    // remaining 3 bits shifted left by 2, which is 28.
    if (bits > 0) out.push_back(static_cast<std::uint8_t>((accumulator << (5 - bits)) & 0x1f));
    return out;
}

std::expected<base::Bytes, Error> values_to_bytes(std::span<const std::uint8_t> values) {
    base::Bytes out;
    out.reserve(values.size() * 5 / 8);
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (const std::uint8_t v : values) {
        VM_ASSERT(v < 32, "bech32 values must have 5 bits");
        accumulator = (accumulator << 5 | v) & 0xfff;
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((accumulator >> bits) & 0xff));
        }
    }
    // Five or more leftover bits mean the last value added nothing to the bytes. The values 31, 28
    // make 0xff and leave two zero bits, which passes; three values leave 7 bits and fail even if
    // those are zero.
    if (bits >= 5 || (accumulator & ((1u << bits) - 1)) != 0) {
        return std::unexpected(Error{Error::Kind::InvalidPadding});
    }
    return out;
}

}  // namespace codec
