// Why a compact record was refused: the one error of every reader in this directory.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace codec::compact {

struct Error {
    enum class Kind {
        UnexpectedEnd,     // the bytes end inside a value
        Overflow,          // a varint longer than its integer type holds (`value`: the bits)
        InvalidFlag,       // a flag byte (`value`) other than 0 or 1
        InvalidOptionTag,  // an optional's tag byte (`value`) other than 0 or 1
        InvalidUtf8,       // text bytes that are not well-formed UTF-8
        InvalidVariant,    // an enum variant index (`value`) past the last variant
        InvalidValue,      // a value its own type refuses, with the reason in `text`
    };
    Kind kind = Kind::UnexpectedEnd;
    std::uint64_t value = 0;
    std::string text;

    Error() = default;
    Error(Kind k, std::uint64_t v = 0) : kind(k), value(v) {}
    static Error invalid_value(std::string reason) {
        Error e(Kind::InvalidValue);
        e.text = std::move(reason);
        return e;
    }

    // "Hit the end of buffer, expected more data", "varint too long for a 32-bit integer",
    // "invalid flag byte 2, expected 0 or 1", "invalid option tag 2, expected 0 or 1",
    // "invalid UTF-8 in text", "invalid enum variant index 4", or the refusing type's reason.
    std::string what() const;
    friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace codec::compact
