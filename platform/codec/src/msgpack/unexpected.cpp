/*
 * Words a failure in two steps: unexpected() turns what was met into a noun phrase, and the
 * functions below it put such phrases, names or lengths into the text of an Error. All the wording
 * sits in the Head overload. The Value overload rebuilds a head from the variant and passes it on,
 * so a decoded value and a head describe themselves alike. Nothing here keeps state.
 */
#include "platform/codec/src/msgpack/unexpected.h"

#include <fmt/format.h>

#include "platform/codec/src/display.h"

namespace codec::msgpack {

std::string unexpected(const Head& head) {
    switch (head.kind) {
        case Head::Kind::Nil:
            return "unit value";
        case Head::Kind::Bool:
            return fmt::format("boolean `{}`", head.boolean);
        case Head::Kind::UInt:
            // Both integer classes use the same word, so the text doesn't show the encoding: UInt
            // 5 and Int 5 each give "integer `5`".
            return fmt::format("integer `{}`", head.uint);
        case Head::Kind::Int:
            return fmt::format("integer `{}`", head.sint);
        case Head::Kind::Float32:
            return fmt::format("floating point `{}`", display_float(head.real32));
        case Head::Kind::Float64:
            return fmt::format("floating point `{}`", display_float(head.real64));
        case Head::Kind::Str:
            // The size is passed along with the pointer, so a zero byte inside the str doesn't end
            // it early. The bytes are not checked for UTF-8 here.
            return "string " +
                   quoted(std::string_view(reinterpret_cast<const char*>(head.bytes.data()),
                                           head.bytes.size()));
        case Head::Kind::Bin:
            // From here on the kind alone decides the words; contents and sizes stay out of the
            // text.
            return "byte array";
        case Head::Kind::Ext:
            return "newtype struct";
        case Head::Kind::Array:
            return "sequence";
        case Head::Kind::Map:
            return "map";
    }
    // Reached only when `kind` holds none of the values above, because every case returns.
    return "value";
}

std::string unexpected(const Value& value) {
    // The head the value was read from, as far as the words need it.
    struct Visitor {
        // Sets the kind alone. An overload whose words include a value must also fill the member
        // that the switch reads for that kind.
        static Head of(Head::Kind kind) {
            Head head;
            head.kind = kind;
            return head;
        }
        Head operator()(Nil) const { return of(Head::Kind::Nil); }
        Head operator()(bool v) const {
            Head head = of(Head::Kind::Bool);
            head.boolean = v;
            return head;
        }
        Head operator()(const UInt& v) const {
            Head head = of(Head::Kind::UInt);
            head.uint = v.value;
            return head;
        }
        Head operator()(const Int& v) const {
            Head head = of(Head::Kind::Int);
            head.sint = v.value;
            return head;
        }
        Head operator()(const Float32& v) const {
            Head head = of(Head::Kind::Float32);
            head.real32 = v.value;
            return head;
        }
        Head operator()(const Float64& v) const {
            Head head = of(Head::Kind::Float64);
            head.real64 = v.value;
            return head;
        }
        Head operator()(const Str& v) const {
            Head head = of(Head::Kind::Str);
            // The head borrows the bytes of `v` rather than copying them, so it must not outlive
            // the value. It is used up within the return statement below.
            head.bytes = base::ByteSpan(reinterpret_cast<const std::uint8_t*>(v.bytes.data()),
                                        v.bytes.size());
            return head;
        }
        // The payloads of these four are dropped because their words don't use them; wording that
        // did would need the head filled here too.
        Head operator()(const Bin&) const { return of(Head::Kind::Bin); }
        Head operator()(const Ext&) const { return of(Head::Kind::Ext); }
        Head operator()(const Array&) const { return of(Head::Kind::Array); }
        Head operator()(const Map&) const { return of(Head::Kind::Map); }
    };
    // The visitor yields a Head, so this calls the other overload and doesn't recurse. A new
    // alternative in Value::Data needs its own operator() above.
    return unexpected(std::visit(Visitor{}, value.data));
}

// `found` is inserted as given, so it should already be worded: a nil where kU32 is expected reads
// "invalid type: unit value, expected u32".
Error invalid_type(std::string_view found, std::string_view expected) {
    return Error{fmt::format("invalid type: {}, expected {}", found, expected)};
}

Error invalid_value(std::string_view found, std::string_view expected) {
    return Error{fmt::format("invalid value: {}, expected {}", found, expected)};
}

Error invalid_length(std::size_t length, std::string_view expected) {
    return Error{fmt::format("invalid length {}, expected {}", length, expected)};
}

// `count` is the length that was wanted, while invalid_length takes the length that was met.
Error incorrect_length(std::size_t count) {
    return Error{fmt::format("array had incorrect length, expected {}", count)};
}

Error missing_field(std::string_view name) {
    return Error{fmt::format("missing field `{}`", name)};
}

Error duplicate_field(std::string_view name) {
    return Error{fmt::format("duplicate field `{}`", name)};
}

}  // namespace codec::msgpack
