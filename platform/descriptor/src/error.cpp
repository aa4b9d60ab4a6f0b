/*
 * Builds errors that carry their place twice, in the message and as a number.
 */
#include "platform/descriptor/src/error.h"

#include <fmt/format.h>

namespace descriptor {

Error Error::at(Kind kind, std::size_t position, std::string reason) {
    Error error(kind, fmt::format("{} at position {}", reason, position));
    error.position = position;
    return error;
}

}  // namespace descriptor
