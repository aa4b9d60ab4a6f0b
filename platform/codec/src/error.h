// Why a text or byte encoding was refused: the error of every decoder in this directory's top
// level (base58, base64, bech32, blech32, segwit addresses, CompactSize, LEB128).
#pragma once

#include <cstddef>
#include <string>

namespace codec {

struct Error {
    enum class Kind {
        InvalidCharacter,       // a character outside the alphabet, at `position`
        InvalidLength,          // a text or payload whose length (`value`) the format forbids
        MixedCase,              // upper- and lower-case letters in one bech32 text
        MissingSeparator,       // a bech32 text without its '1'
        EmptyHrp,               // a bech32 text that starts with its separator
        InvalidChecksum,        // the checksum does not match (or is of the other variant)
        InvalidPadding,         // fill bits or characters that are not the canonical ones
        InvalidWitnessVersion,  // a witness version (`value`) above 16
        InvalidProgramLength,   // a witness program of `value` bytes that its version forbids
        UnexpectedEnd,          // the input ends inside a value
        NonMinimal,             // a CompactSize not written in its shortest form
        Overflow,               // a LEB128 value too large for the type read
    };
    Kind kind;
    std::size_t position = 0;  // InvalidCharacter: index of the character in the text
    char character = 0;        // InvalidCharacter: the character itself
    std::size_t value = 0;     // InvalidLength, InvalidProgramLength: the length; or the version

    static Error invalid_character(std::size_t position, char character) {
        return Error{Kind::InvalidCharacter, position, character, 0};
    }
    static Error with_value(Kind kind, std::size_t value) { return Error{kind, 0, 0, value}; }

    // The fixed English text, e.g. "invalid character 'b' at position 2", "non-minimal varint".
    std::string what() const;
    friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace codec
