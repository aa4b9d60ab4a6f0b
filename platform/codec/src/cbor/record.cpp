/*
 * Holds the readers for booleans, integers, strings and byte strings that need no template, and
 * the wording of their errors. Each reader first strips tags with without_tags, then either
 * returns a copy of the content or an error naming the value found under the tags. The integer
 * readers also go through to_integer, which gets bignums with their tag still on.
 */
#include "platform/codec/src/cbor/record.h"

namespace codec::cbor {

std::string invalid_type(const Value& found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", unexpected(found), expected);
}

const Value& without_tags(const Value& value) {
    const Value* v = &value;
    // The walk stops at the first bignum tag, even if more tags lie inside it. The result refers
    // into `value`, so it must not outlive it.
    while (const auto* tag = v->get_if<Tag>()) {
        if (tag->number == 2 || tag->number == 3) break;
        v = tag->item.get();
    }
    return *v;
}

std::string unknown_variant(std::string_view name,
                            const std::vector<std::string_view>& wire_names) {
    std::string list;
    for (const auto n : wire_names) {
        if (!list.empty()) list += ", ";
        list += fmt::format("`{}`", n);
    }
    return fmt::format("unknown variant `{}`, expected one of {}", name, list);
}

std::expected<bool, ReadError> Codec<bool>::read(const Value& in) {
    const Value& v = without_tags(in);
    if (const auto* b = v.get_if<bool>()) return *b;
    return std::unexpected(invalid_type(v, "a boolean"));
}

namespace {
// The words for an integer whose value is no number of the field, as found.
std::string integer_found(const Integer& i) {
    if (i.negative) {
        // A negative integer too low for int64_t has no printable form here, hence the vaguer
        // words; a nonnegative one is printed from n in full.
        if (const auto s = i.to_signed()) return fmt::format("integer `{}`", *s);
        return "large integer";
    }
    return fmt::format("integer `{}`", i.n);
}
}  // namespace

std::expected<std::uint64_t, ReadError> read_unsigned(const Value& in, std::uint64_t max,
                                                      std::string_view expected) {
    const Value& v = without_tags(in);
    const auto i = to_integer(v);
    if (!i) {
        // A tag that survives without_tags is 2 or 3, so this is a bignum that to_integer could
        // not turn into an Integer.
        if (v.is<Tag>())
            return std::unexpected(
                fmt::format("invalid type: large integer, expected {}", expected));
        return std::unexpected(invalid_type(v, expected));
    }
    // This bound lets Codec<T>::read narrow the result without loss: with max 255, 256 fails as
    // "invalid type: integer `256`, expected u8".
    if (i->negative || i->n > max) {
        return std::unexpected(
            fmt::format("invalid type: {}, expected {}", integer_found(*i), expected));
    }
    return i->n;
}

std::expected<std::int64_t, ReadError> read_signed(const Value& in) {
    const Value& v = without_tags(in);
    const auto i = to_integer(v);
    if (!i) {
        if (v.is<Tag>()) return std::unexpected("invalid type: large integer, expected i64");
        return std::unexpected(invalid_type(v, "i64"));
    }
    const auto s = i->to_signed();
    // Since to_signed has just failed, a negative value is reported as "large integer" here.
    if (!s)
        return std::unexpected(fmt::format("invalid type: {}, expected i64", integer_found(*i)));
    return *s;
}

std::expected<std::string, ReadError> Codec<std::string>::read(const Value& in) {
    const Value& v = without_tags(in);
    if (const auto* t = v.get_if<Text>()) return t->text;
    return std::unexpected(invalid_type(v, "a string"));
}

std::expected<base::Bytes, ReadError> Codec<base::Bytes>::read(const Value& in) {
    const Value& v = without_tags(in);
    if (const auto* b = v.get_if<ByteString>()) return b->bytes;
    return std::unexpected(invalid_type(v, "bytes"));
}

}  // namespace codec::cbor
