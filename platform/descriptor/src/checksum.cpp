/*
 * Computes and verifies the checksum of descriptor texts. Characters are mapped to symbols by
 * their position in a fixed table and fed one by one into a polynomial remainder, which is finally
 * written out in a second, 32-character alphabet. Both the function that appends a checksum and
 * the one that removes it go through the same computation, so a foreign character is found in
 * either case.
 */
#include "platform/descriptor/src/checksum.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>

#include "platform/base/src/assert.h"

namespace descriptor {
namespace {

// The characters a descriptor may hold, in the order that gives each its symbol value: the
// position's low five bits and its group of 32.
constexpr std::string_view kInputCharset =
    "0123456789()[],'/*abcdefgh@:$%{}"
    "IJKLMNOPQRSTUVWXYZ&+-.;<=>?!^_|~"
    "ijklmnopqrstuvwxyzABCDEFGH`#\"\\ ";
constexpr std::string_view kChecksumCharset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
constexpr std::size_t kChecksumLength = 8;

// Feeds one five-bit symbol into the 40-bit state. The top five bits are shifted out, and for each
// one that was set a generator constant is folded back in. The mask keeps the low 35 bits, so the
// state never grows beyond 40.
std::uint64_t polymod(std::uint64_t chk, std::uint64_t value) {
    constexpr std::array<std::uint64_t, 5> kGenerator = {0xf5dee51989, 0xa9fdca3312, 0x1bab10e32d,
                                                         0x3706b1677a, 0x644d626ffd};
    const std::uint64_t top = chk >> 35;
    chk = ((chk & 0x7ffffffff) << 5) ^ value;
    for (std::size_t i = 0; i < kGenerator.size(); ++i) {
        if ((top >> i) & 1) chk ^= kGenerator[i];
    }
    return chk;
}

}  // namespace

std::string describe_character(char c) {
    // The cast keeps bytes from 0x80 up from turning negative where char is signed, which would
    // spoil both the range test and the hex output.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) return fmt::format("'{}'", c);
    return fmt::format("byte 0x{:02x}", byte);
}

std::expected<std::string, Error> checksum(std::string_view body) {
    std::uint64_t chk = 1;
    std::uint64_t groups = 0;
    int group_count = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const auto pos = kInputCharset.find(body[i]);
        if (pos == std::string_view::npos) {
            return std::unexpected(Error::at(Error::Kind::InvalidCharacter, i,
                                             "invalid character " + describe_character(body[i])));
        }
        // A character gives its low five bits at once, while its group number (0 to 2) is
        // collected until three are there. For "pkh" the positions 71, 66 and 25 give the symbols
        // 7, 2 and 25, then the groups 2, 2, 0 as 2*9 + 2*3 + 0 = 24. The largest value is 26,
        // which still fits five bits.
        chk = polymod(chk, pos & 31);
        groups = groups * 3 + (pos >> 5);
        if (++group_count == 3) {
            chk = polymod(chk, groups);
            groups = 0;
            group_count = 0;
        }
    }
    // One or two group numbers are left over when the length is not a multiple of three; they
    // still have to count.
    if (group_count > 0) chk = polymod(chk, groups);
    // Eight zero symbols make room for the checksum, so that the state ends up holding the eight
    // symbols to print.
    for (std::size_t i = 0; i < kChecksumLength; ++i) chk = polymod(chk, 0);
    chk ^= 1;
    std::string out(kChecksumLength, ' ');
    for (std::size_t i = 0; i < kChecksumLength; ++i) {
        // The highest five bits come first: the shift is 35 for the first character and 0 for the
        // last.
        out[i] = kChecksumCharset[(chk >> (5 * (kChecksumLength - 1 - i))) & 31];
    }
    return out;
}

std::string with_checksum(std::string_view body) {
    auto sum = checksum(body);
    VM_ASSERT(sum.has_value(), "a printed descriptor uses the descriptor character set");
    return fmt::format("{}#{}", body, *sum);
}

std::expected<std::string_view, Error> strip_checksum(std::string_view text) {
    const auto hash = text.find('#');
    // Without a '#', find returns npos and substr takes the whole text. The body ends before the
    // first '#', so that character never reaches the checksum although the table contains it.
    const std::string_view body = text.substr(0, hash);
    auto sum = checksum(body);
    // Errors in the body are reported before problems with the checksum itself.
    if (!sum) return std::unexpected(sum.error());
    if (hash == std::string_view::npos) return body;

    const std::string_view given = text.substr(hash + 1);
    if (given.find('#') != std::string_view::npos) {
        // Positions in errors refer to the whole text, so the offset inside the given checksum is
        // moved by hash + 1.
        return std::unexpected(
            Error::at(Error::Kind::InvalidChecksum, hash + 1 + given.find('#'), "a second '#'"));
    }
    if (given.empty()) {
        return std::unexpected(
            Error::at(Error::Kind::InvalidChecksum, hash, "no checksum after '#'"));
    }
    if (given.size() != kChecksumLength) {
        return std::unexpected(Error::at(Error::Kind::InvalidChecksum, hash + 1,
                                         fmt::format("a checksum of {} characters, expected {}",
                                                     given.size(), kChecksumLength)));
    }
    if (given != *sum) {
        return std::unexpected(
            Error::at(Error::Kind::InvalidChecksum, hash + 1,
                      fmt::format("checksum '{}' does not match the computed '{}'", given, *sum)));
    }
    // The result is a view into the caller's text and is valid only as long as that text is.
    return body;
}

}  // namespace descriptor
