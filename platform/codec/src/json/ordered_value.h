// A JSON value that keeps its text where it matters for hashing: numbers as they were written and
// object members in the order they came. Contracts are hashed as text, so "8" and "8.0" must stay
// apart and a member order must survive a round trip; the any-value sorts keys and prints numbers
// again, so it cannot serve there.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/codec/src/json/dispatch.h"

namespace codec::json {

struct OrderedValue {
    struct Null {
        friend bool operator==(const Null&, const Null&) = default;
    };
    // A number as its text in the input.
    struct Number {
        std::string text;
        friend bool operator==(const Number&, const Number&) = default;
    };
    struct Member;
    using Array = std::vector<OrderedValue>;
    using Object = std::vector<Member>;  // in the received order, duplicates kept

    std::variant<Null, bool, Number, std::string, Array, Object> value;

    bool is_object() const { return std::holds_alternative<Object>(value); }
    // Equal with the same members in the same order at every depth.
    friend bool operator==(const OrderedValue&, const OrderedValue&);
};

struct OrderedValue::Member {
    std::string key;
    OrderedValue value;
    friend bool operator==(const Member&, const Member&) = default;
};

// A copy of `value` with every object's members ordered by key (bytes compared as unsigned, a
// prefix before the longer key), at every depth; arrays keep their order.
OrderedValue sorted(const OrderedValue& value);

bool read_json(Reader& r, OrderedValue& value);
// Compact: no whitespace, members in their order, numbers in their text, strings with the
// writer's escapes.
void write_json(Writer& w, const OrderedValue& value);
void write_debug(DebugWriter& d, const OrderedValue& value);

}  // namespace codec::json
