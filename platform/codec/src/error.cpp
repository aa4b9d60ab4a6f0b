/*
 * Turns a decoding error into its message: the kind picks the sentence, and only the fields that
 * belong to that kind are formatted into it.
 */
#include "platform/codec/src/error.h"

#include <fmt/format.h>

namespace codec {

std::string Error::what() const {
    switch (kind) {
        case Kind::InvalidCharacter:
            // Space through tilde are shown as themselves. Control characters, 0x7f and bytes
            // outside ASCII fall through to the hex form, so the message stays printable.
            if (character >= 0x20 && character < 0x7f) {
                return fmt::format("invalid character '{}' at position {}", character, position);
            }
            // The cast keeps the number in 0 to 255 even where char is signed: byte 0xe9 prints as
            // 0xe9, a line feed as 0x0a.
            return fmt::format("invalid character 0x{:02x} at position {}",
                               static_cast<unsigned char>(character), position);
        case Kind::InvalidLength:
            return fmt::format("invalid length {}", value);
        case Kind::MixedCase:
            return "mixed case";
        case Kind::MissingSeparator:
            return "missing separator";
        case Kind::EmptyHrp:
            return "empty human-readable part";
        case Kind::InvalidChecksum:
            return "invalid checksum";
        case Kind::InvalidPadding:
            return "invalid padding";
        case Kind::InvalidWitnessVersion:
            return fmt::format("invalid witness version {}", value);
        case Kind::InvalidProgramLength:
            return fmt::format("invalid witness program length {}", value);
        case Kind::UnexpectedEnd:
            return "unexpected end of input";
        case Kind::NonMinimal:
            return "non-minimal varint";
        case Kind::Overflow:
            return "varint too large for its type";
    }
    // Reached only by a kind outside the enumerators, since every listed case returns.
    return "invalid encoding";
}

}  // namespace codec
