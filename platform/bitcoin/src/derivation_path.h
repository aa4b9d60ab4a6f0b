// BIP-32 child numbers, derivation paths and key origins (a master key fingerprint and the path
// below it).
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/bitcoin/src/error.h"

namespace bitcoin {

// A child number: an index below 2^31, normal or hardened (the index plus 2^31).
class ChildNumber {
public:
    static constexpr std::uint32_t kHardenedBit = 0x80000000;

    // InvalidChildNumber when `index` is 2^31 or more.
    static std::expected<ChildNumber, Error> normal(std::uint32_t index);
    static std::expected<ChildNumber, Error> hardened(std::uint32_t index);
    // Any 32-bit value, as serialised: the top bit says hardened.
    static constexpr ChildNumber from_u32(std::uint32_t value) { return ChildNumber(value); }

    constexpr bool is_hardened() const { return (value_ & kHardenedBit) != 0; }
    constexpr std::uint32_t index() const { return value_ & ~kHardenedBit; }
    constexpr std::uint32_t to_u32() const { return value_; }

    friend auto operator<=>(const ChildNumber&, const ChildNumber&) = default;
    friend bool operator==(const ChildNumber&, const ChildNumber&) = default;

private:
    constexpr explicit ChildNumber(std::uint32_t value) : value_(value) {}
    std::uint32_t value_ = 0;
};

// How a text marks hardened steps.
enum class HardenedMark { Apostrophe, H };

class DerivationPath {
public:
    DerivationPath() = default;
    explicit DerivationPath(std::vector<ChildNumber> steps) : steps_(std::move(steps)) {}

    // "m", "m/84'/0'/0'/0/1", "84h/0h/0h" or "" (the empty path): an optional "m" then steps
    // separated by "/", each a decimal index below 2^31 with "'", "h" or "H" after a hardened
    // one. InvalidChildNumber for a larger index, InvalidDerivationPath for any other fault.
    static std::expected<DerivationPath, Error> parse(std::string_view text);

    // The steps without a leading "m" ("84'/0'/0'" or "84h/0h/0h"; "" for the empty path).
    std::string to_string(HardenedMark mark = HardenedMark::Apostrophe) const;
    // With a leading "m/" ("m" for the empty path).
    std::string to_string_with_m(HardenedMark mark = HardenedMark::Apostrophe) const;

    const std::vector<ChildNumber>& steps() const { return steps_; }
    bool empty() const { return steps_.empty(); }
    std::size_t size() const { return steps_.size(); }
    // This path followed by `child`, or by `tail`.
    DerivationPath child(ChildNumber child) const;
    DerivationPath extend(const DerivationPath& tail) const;

    friend auto operator<=>(const DerivationPath&, const DerivationPath&) = default;
    friend bool operator==(const DerivationPath&, const DerivationPath&) = default;

private:
    std::vector<ChildNumber> steps_;
};

// The first four bytes of HASH160 of a key's compressed public key.
struct Fingerprint : base::ByteArray<4> {
    using ByteArray::ByteArray;
    // 8 lower-case hex digits.
    std::string to_string() const;
    // 8 hex digits of either case; InvalidFingerprint holding the hex decoder's text.
    static std::expected<Fingerprint, Error> parse(std::string_view text);
    // The bytes read as a big-endian number.
    std::uint32_t to_u32() const;
};

// Where a key comes from: the fingerprint of the master key and the path below it.
struct KeySource {
    Fingerprint fingerprint;
    DerivationPath path;
    friend auto operator<=>(const KeySource&, const KeySource&) = default;
    friend bool operator==(const KeySource&, const KeySource&) = default;
};

}  // namespace bitcoin
