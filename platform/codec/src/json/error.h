// The error of the JSON reader: one per rejected text, with the place where it was found.
#pragma once

#include <cstddef>
#include <string>

namespace codec::json {

struct Error {
    enum class Kind {
        Syntax,          // not well-formed JSON, ends early, or something follows the value
        InvalidType,     // a value of another JSON type than the one expected
        InvalidValue,    // a number outside the range of its field
        InvalidLength,   // an array with too few elements
        MissingField,    // a required key is missing
        DuplicateField,  // a key occurs twice in one object
        UnknownVariant,  // a name that the enumeration does not have
        Value,           // a value type's own check failed; `message` is that type's text
    };

    Kind kind = Kind::Syntax;
    std::string message;  // the text without the position
    std::size_t line = 0;
    std::size_t column = 0;

    // The full text: `message`, then " at line L column C".
    std::string what() const;

    friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace codec::json
