/*
 * Converts derivation paths and key fingerprints between text and values. Parsing cuts the text at
 * each slash and gives the pieces in turn to a step parser, which checks the digits and builds the
 * number through the range-checked factories; the first bad step ends the parse with its error.
 * Formatting walks the steps in the same order. Adding to a path works on a copy of its steps, so
 * the original path stays as it was.
 */
#include "platform/bitcoin/src/derivation_path.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/base/src/hex.h"

namespace bitcoin {
namespace {

Error invalid_child_number(std::string_view index) {
    return Error(Error::Kind::InvalidChildNumber,
                 fmt::format("invalid child number {}: an index must be below 2^31", index));
}

Error invalid_child_number(std::uint32_t index) {
    return invalid_child_number(std::to_string(index));
}

Error invalid_path(std::string_view text) {
    return Error(Error::Kind::InvalidDerivationPath,
                 fmt::format("invalid derivation path step \"{}\"", text));
}

std::expected<ChildNumber, Error> parse_step(std::string_view step) {
    bool hardened = false;
    std::string_view digits = step;
    // At most one mark is removed: "5hh" leaves "5h", which the digit check refuses, and a lone
    // "h" leaves nothing, which is refused too.
    if (!digits.empty() &&
        (digits.back() == '\'' || digits.back() == 'h' || digits.back() == 'H')) {
        hardened = true;
        digits.remove_suffix(1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::unexpected(invalid_path(step));
    }
    // Saturates instead of overflowing on long runs of digits; any of those is too large.
    std::uint64_t value = 0;
    for (char c : digits) {
        // Once the value is capped at 2^31, the next round reaches at most 2^31 * 10 + 9, which
        // fits easily in 64 bits, and is capped again. The largest index that gets through is
        // 2147483647.
        value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'),
                                        ChildNumber::kHardenedBit);
    }
    if (value >= ChildNumber::kHardenedBit) return std::unexpected(invalid_child_number(digits));
    // The value is below 2^31 here, so the cast loses nothing and neither factory below can refuse
    // it.
    const auto index = static_cast<std::uint32_t>(value);
    return hardened ? ChildNumber::hardened(index) : ChildNumber::normal(index);
}

std::string format_steps(const std::vector<ChildNumber>& steps, HardenedMark mark) {
    std::string out;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i > 0) out += '/';
        out += std::to_string(steps[i].index());
        if (steps[i].is_hardened()) out += mark == HardenedMark::H ? 'h' : '\'';
    }
    return out;
}

}  // namespace

std::expected<ChildNumber, Error> ChildNumber::normal(std::uint32_t index) {
    if (index & kHardenedBit) return std::unexpected(invalid_child_number(index));
    return ChildNumber(index);
}

std::expected<ChildNumber, Error> ChildNumber::hardened(std::uint32_t index) {
    // Without this check, 2^31 + 5 would give the same number as a hardened 5, because setting a
    // bit that is already set changes nothing.
    if (index & kHardenedBit) return std::unexpected(invalid_child_number(index));
    return ChildNumber(index | kHardenedBit);
}

std::expected<DerivationPath, Error> DerivationPath::parse(std::string_view text) {
    if (text == "m" || text.empty()) return DerivationPath();
    // The prefix is optional, so "m/44'/0" and "44'/0" give the same steps. "m/" alone leaves one
    // empty step and is refused, although an empty text is accepted above.
    if (text.starts_with("m/")) text.remove_prefix(2);
    std::vector<ChildNumber> steps;
    while (true) {
        const auto slash = text.find('/');
        // Without a further slash the position is npos, and substr then takes all that is left.
        auto step = parse_step(text.substr(0, slash));
        if (!step) return std::unexpected(step.error());
        steps.push_back(*step);
        // Must come before the cut below, since npos + 1 wraps to 0 and the loop would read the
        // last step forever.
        if (slash == std::string_view::npos) break;
        text.remove_prefix(slash + 1);
    }
    return DerivationPath(std::move(steps));
}

std::string DerivationPath::to_string(HardenedMark mark) const {
    return format_steps(steps_, mark);
}

std::string DerivationPath::to_string_with_m(HardenedMark mark) const {
    // The empty path gets no slash, because parse refuses "m/".
    return steps_.empty() ? "m" : "m/" + format_steps(steps_, mark);
}

DerivationPath DerivationPath::child(ChildNumber child) const {
    auto steps = steps_;
    steps.push_back(child);
    return DerivationPath(std::move(steps));
}

DerivationPath DerivationPath::extend(const DerivationPath& tail) const {
    auto steps = steps_;
    steps.insert(steps.end(), tail.steps_.begin(), tail.steps_.end());
    return DerivationPath(std::move(steps));
}

std::string Fingerprint::to_string() const {
    return base::to_hex(span());
}

std::expected<Fingerprint, Error> Fingerprint::parse(std::string_view text) {
    auto value = base::from_hex_fixed<Fingerprint>(text);
    if (!value)
        return std::unexpected(Error(Error::Kind::InvalidFingerprint, value.error().what()));
    return *value;
}

std::uint32_t Fingerprint::to_u32() const {
    // Each byte is widened before its shift, so that a first byte of 0x80 or more does not run
    // into the sign bit of an int. The bytes de ad be ef give 0xdeadbeef.
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
           (std::uint32_t(bytes[2]) << 8) | std::uint32_t(bytes[3]);
}

}  // namespace bitcoin
