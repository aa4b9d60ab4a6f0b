/*
 * Renders an error as one line, the position after the message.
 */
#include "platform/codec/src/json/error.h"

#include <fmt/format.h>

namespace codec::json {

std::string Error::what() const {
    return fmt::format("{} at line {} column {}", message, line, column);
}

}  // namespace codec::json
