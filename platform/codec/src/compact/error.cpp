/*
 * Turns a compact decoding error into a message, choosing the wording by kind and filling in the
 * stored number or reason where the kind carries one.
 */
#include "platform/codec/src/compact/error.h"

#include <fmt/format.h>

namespace codec::compact {

std::string Error::what() const {
    switch (kind) {
        case Kind::UnexpectedEnd:
            return "Hit the end of buffer, expected more data";
        case Kind::Overflow:
            return fmt::format("varint too long for a {}-bit integer", value);
        case Kind::InvalidFlag:
            return fmt::format("invalid flag byte {}, expected 0 or 1", value);
        case Kind::InvalidOptionTag:
            return fmt::format("invalid option tag {}, expected 0 or 1", value);
        case Kind::InvalidUtf8:
            return "invalid UTF-8 in text";
        case Kind::InvalidVariant:
            return fmt::format("invalid enum variant index {}", value);
        case Kind::InvalidValue:
            return text;
    }
    // Reached only if kind holds none of the listed enumerators; without a default case, compilers
    // can warn when a new kind is not handled.
    return "invalid record";
}

}  // namespace codec::compact
