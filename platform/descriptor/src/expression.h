// The expression grammar of descriptor texts, before any name or key means anything: a word, a
// call `name(arg,...)`, or a pair `{a,b}` (the branches of a taproot tree). Wrappers such as a
// confidential descriptor parse their text with it and hand the inner expression on.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/descriptor/src/error.h"

namespace descriptor {

struct Expression {
    enum class Kind { Word, Call, Braces };
    Kind kind = Kind::Word;
    // The word itself, or the name before '(' of a call; empty for braces.
    std::string name;
    std::vector<Expression> args;
    // Where the word, the name or the '{' starts in the parsed text.
    std::size_t position = 0;
    // Where the expression ends: one past its last character.
    std::size_t end = 0;

    friend bool operator==(const Expression&, const Expression&) = default;
};

// The expression of all of `text` (no checksum). A word is a run of characters other than
// "(){},"; it may be empty where an argument stands ("pk()" has one empty word argument).
// InvalidSyntax, naming the place, for unbalanced or misplaced brackets, text after the
// expression, or nesting deeper than descriptors go.
std::expected<Expression, Error> parse_expression(std::string_view text);

}  // namespace descriptor
