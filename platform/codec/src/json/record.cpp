/*
 * Builds the texts that name a record in errors and finds a key's index for the object reader.
 */
#include "platform/codec/src/json/record.h"

#include <fmt/format.h>

namespace codec::json::detail {

std::string expected_text(const RecordShape& shape) {
    if (shape.owner.empty()) return fmt::format("{} {}", shape.kind, shape.name);
    return fmt::format("{} {}::{}", shape.kind, shape.owner, shape.name);
}

std::string length_text(const RecordShape& shape, std::size_t length) {
    return fmt::format("{} with {} element{}", expected_text(shape), length,
                       length == 1 ? "" : "s");
}

std::size_t find_key(std::span<const std::string_view> keys, std::string_view key,
                     std::size_t hint) {
    std::size_t size = keys.size();
    for (std::size_t k = 0; k < size; ++k) {
        // Wraps around so each key is tried once: 3 keys and hint 2 give 2, 0, 1. A hint equal to
        // `size` starts at 0.
        std::size_t index = hint + k < size ? hint + k : hint + k - size;
        if (keys[index] == key) return index;
    }
    return size;
}

}  // namespace codec::json::detail
