/*
 * Reads, sorts, compares and writes JSON trees without changing number texts or dropping repeated
 * keys. Reading recurses over the reader's next-value kind and moves finished children into their
 * parent; writing walks the same variant back through the writer. Sorting builds a new tree and
 * leaves its input alone.
 */
#include "platform/codec/src/json/ordered_value.h"

#include <algorithm>

namespace codec::json {

// Defined here because comparing the variant needs the complete `Member` type, which the header
// gives after this struct. Numbers compare as text, so 1 and 1.0 differ.
bool operator==(const OrderedValue& a, const OrderedValue& b) {
    return a.value == b.value;
}

OrderedValue sorted(const OrderedValue& value) {
    if (const auto* array = std::get_if<OrderedValue::Array>(&value.value)) {
        OrderedValue::Array out;
        out.reserve(array->size());
        for (const auto& element : *array) out.push_back(sorted(element));
        return {std::move(out)};
    }
    if (const auto* object = std::get_if<OrderedValue::Object>(&value.value)) {
        OrderedValue::Object out;
        out.reserve(object->size());
        // Members are sorted inside before they are ordered among themselves. The stable sort
        // below keeps repeated keys in their received order, so {"b":1,"a":2,"b":3} becomes
        // {"a":2,"b":1,"b":3}.
        for (const auto& member : *object) out.push_back({member.key, sorted(member.value)});
        // std::string compares its bytes as unsigned char, a prefix first.
        std::stable_sort(out.begin(), out.end(),
                         [](const auto& a, const auto& b) { return a.key < b.key; });
        return {std::move(out)};
    }
    return value;
}

// Depth is bounded by the reader, which refuses containers beyond its limit. A container is
// assigned to `value` once it is complete, so a failure inside one leaves `value` as it was.
bool read_json(Reader& r, OrderedValue& value) {
    switch (r.peek()) {
        case Reader::Next::Null:
            value.value = OrderedValue::Null{};
            return r.read_null("any valid JSON value");
        case Reader::Next::Bool: {
            bool b = false;
            if (!r.read_bool(b, "any valid JSON value")) return false;
            value.value = b;
            return true;
        }
        case Reader::Next::Number: {
            Number number;
            if (!r.read_number(number, "any valid JSON value")) return false;
            // `number.text` is a view into the reader's input, so it is copied to let the tree
            // outlive that input.
            value.value = OrderedValue::Number{std::string(number.text)};
            return true;
        }
        case Reader::Next::String: {
            std::string text;
            if (!r.read_string(text, "any valid JSON value")) return false;
            value.value = std::move(text);
            return true;
        }
        case Reader::Next::Array: {
            OrderedValue::Array array;
            if (!r.begin_array("any valid JSON value")) return false;
            for (bool more;;) {
                if (!r.next_element(more)) return false;
                if (!more) break;
                OrderedValue element;
                if (!read_json(r, element)) return false;
                array.push_back(std::move(element));
            }
            value.value = std::move(array);
            return true;
        }
        case Reader::Next::Object: {
            OrderedValue::Object object;
            if (!r.begin_object("any valid JSON value")) return false;
            std::string_view key;
            for (bool more;;) {
                if (!r.next_key(key, more)) return false;
                if (!more) break;
                // The key must be copied before the member's value is read: the view may point
                // into the reader's scratch buffer, which a nested key with escapes overwrites.
                OrderedValue::Member member{std::string(key), {}};
                if (!r.read_colon() || !read_json(r, member.value)) return false;
                object.push_back(std::move(member));
            }
            value.value = std::move(object);
            return true;
        }
        case Reader::Next::End:
        case Reader::Next::Other:
            break;
    }
    // Reached when the input has ended or the next byte starts no JSON value; the reader picks the
    // matching message.
    return r.fail_expected_value();
}

void write_json(Writer& w, const OrderedValue& value) {
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, OrderedValue::Null>) {
                w.null();
            } else if constexpr (std::is_same_v<V, bool>) {
                w.boolean(v);
            } else if constexpr (std::is_same_v<V, OrderedValue::Number>) {
                // The stored text goes out unparsed, so 8.0 stays 8.0 and digits beyond a double's
                // precision survive.
                w.raw(v.text);
            } else if constexpr (std::is_same_v<V, std::string>) {
                w.string(v);
            } else if constexpr (std::is_same_v<V, OrderedValue::Array>) {
                w.begin_array();
                for (const auto& element : v) write_json(w, element);
                w.end_array();
            } else {
                w.begin_object();
                for (const auto& member : v) {
                    w.key(member.key);
                    write_json(w, member.value);
                }
                w.end_object();
            }
        },
        value.value);
}

// The debug form is the compact JSON text itself, built in a local buffer first.
void write_debug(DebugWriter& d, const OrderedValue& value) {
    std::string text;
    Writer w(text);
    write_json(w, value);
    d.text(text);
}

}  // namespace codec::json
