// The eight-character checksum that descriptor texts carry after a '#', and the check of the
// character set that it covers.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/descriptor/src/error.h"

namespace descriptor {

// The checksum of `body` (the text before the '#'). InvalidCharacter, naming its position, when
// `body` holds a character that descriptors do not use.
std::expected<std::string, Error> checksum(std::string_view body);

// `body`, a '#' and its checksum. `body` must be of the descriptor character set (a printer's own
// output); anything else is a bug that aborts.
std::string with_checksum(std::string_view body);

// The part of `text` before its checksum. A text without '#' is taken unchecked; after a '#'
// there must be exactly the eight checksum characters of the body, else InvalidChecksum. Either
// way every character of the body must be of the character set (InvalidCharacter).
std::expected<std::string_view, Error> strip_checksum(std::string_view text);

// How an offending character is named in error texts: 'x' when printable, else its byte value.
std::string describe_character(char c);

}  // namespace descriptor
