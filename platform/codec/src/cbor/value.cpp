/*
 * Builds, copies, compares and reads CBOR values. A Tag owns its item through a pointer, which
 * lets Value contain a Tag although Tag contains a Value; copying therefore clones the whole
 * nested value. Integers keep sign and magnitude apart, and to_integer folds small bignums into
 * that same form before Integer narrows it to a native type.
 */
#include "platform/codec/src/cbor/value.h"

#include <limits>

namespace codec::cbor {

Tag::Tag(std::uint64_t number, Value item)
    : number(number), item(std::make_unique<Value>(std::move(item))) {}

Tag::Tag(const Tag& other) : number(other.number), item(std::make_unique<Value>(*other.item)) {}

Tag& Tag::operator=(const Tag& other) {
    if (this != &other) {
        number = other.number;
        // The clone is complete before the old item is released, so assigning from a tag nested
        // inside this one works.
        item = std::make_unique<Value>(*other.item);
    }
    return *this;
}

Tag::~Tag() = default;

bool operator==(const Tag& a, const Tag& b) {
    return a.number == b.number && *a.item == *b.item;
}

const Value& Value::untagged() const {
    const Value* v = this;
    while (const auto* tag = v->get_if<Tag>()) v = tag->item.get();
    return *v;
}

Value integer(std::int64_t v) {
    if (v >= 0) return Unsigned{static_cast<std::uint64_t>(v)};
    // -1 - v without overflow at the minimum: ~v is -1 - v in two's complement.
    return Negative{static_cast<std::uint64_t>(~v)};
}

std::optional<std::uint64_t> Integer::to_unsigned() const {
    if (negative) return std::nullopt;
    return n;
}

std::optional<std::int64_t> Integer::to_signed() const {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // One bound serves both signs: the largest negative n, 2^63 - 1, gives -1 - n = -2^63, the
    // minimum.
    if (n > kMax) return std::nullopt;
    const auto v = static_cast<std::int64_t>(n);
    return negative ? -1 - v : v;
}

std::optional<Integer> to_integer(const Value& value) {
    if (const auto* u = value.get_if<Unsigned>()) return Integer{false, u->value};
    if (const auto* neg = value.get_if<Negative>()) return Integer{true, neg->n};
    const auto* tag = value.get_if<Tag>();
    if (tag == nullptr || (tag->number != 2 && tag->number != 3)) return std::nullopt;
    const auto* big = tag->item->get_if<ByteString>();
    if (big == nullptr) return std::nullopt;
    std::uint64_t n = 0;
    std::size_t significant = 0;
    for (const auto b : big->bytes) {
        if (significant == 0 && b == 0) continue;
        // Leading zeros are not counted, so 00 01 00 gives 256, while a ninth significant byte
        // would shift the top one out of n. An empty string leaves n at 0, read as 0 under tag 2
        // and -1 under tag 3.
        if (++significant > 8) return std::nullopt;
        n = (n << 8) | b;
    }
    return Integer{tag->number == 3, n};
}

}  // namespace codec::cbor
