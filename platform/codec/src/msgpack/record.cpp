/*
 * Holds the parts of record reading that do not depend on the record's type: reading text, wording
 * the expected shape, and matching a map key to a field index that read_record then uses.
 */
#include "platform/codec/src/msgpack/record.h"

#include <fmt/format.h>

#include "platform/codec/src/utf8.h"

namespace codec::msgpack {

std::expected<std::string, Error> Codec<std::string>::read(Reader& r, std::size_t depth) {
    const Head head = VM_TRY(r.next(depth));
    if (head.kind != Head::Kind::Str && head.kind != Head::Kind::Bin) {
        return std::unexpected(invalid_type(unexpected(head), expecting::kText));
    }
    std::string text(head.bytes.begin(), head.bytes.end());
    // Reached only for a str or bin, so a wrong kind reports an invalid type and bad bytes an
    // invalid value.
    if (!is_valid_utf8(text))
        return std::unexpected(invalid_value(unexpected(head), expecting::kUtf8));
    return text;
}

namespace detail {

std::string record_expected(std::string_view name) {
    return fmt::format("struct {}", name);
}

std::string record_length(std::string_view name, std::size_t fields) {
    return fmt::format("struct {} with {} elements", name, fields);
}

std::expected<std::size_t, Error> select_field(const Head& key, const std::string_view* names,
                                               std::size_t count) {
    switch (key.kind) {
        case Head::Kind::Str:
        case Head::Kind::Bin: {
            const std::string_view text(reinterpret_cast<const char*>(key.bytes.data()),
                                        key.bytes.size());
            for (std::size_t i = 0; i < count; ++i) {
                if (names[i] == text) return i;
            }
            // `count` is one past the last index and stands for no field; read_record then skips
            // the member's value.
            return count;
        }
        case Head::Kind::UInt:
            // Compared at 64 bits before narrowing, so a huge position cannot wrap onto a real
            // field.
            return key.uint < count ? static_cast<std::size_t>(key.uint) : count;
        default:
            // A signed encoding names no position even when its value is not negative.
            return std::unexpected(invalid_type(unexpected(key), expecting::kFieldIdentifier));
    }
}

}  // namespace detail

}  // namespace codec::msgpack
