/*
 * Renders CBOR values as text, in two forms. The first writes the full value, visiting it
 * recursively and appending every nested part to one shared output string. The second gives a
 * short phrase for type-mismatch errors and never descends into containers. Both share the text
 * form of negative integers, whose stored number n stands for -1 - n.
 */
#include "platform/codec/src/cbor/diagnostic.h"

#include <fmt/format.h>

#include <limits>

#include "platform/base/src/hex.h"
#include "platform/codec/src/display.h"

namespace codec::cbor {
namespace {

// -1 - n in decimal; the one value past the 64-bit range, -2^64, is spelt out.
std::string negative_text(std::uint64_t n) {
    // Here n + 1 would wrap to 0 and print "-0", so this value needs its own text. For the others
    // the sum fits: n = 0 gives "-1".
    if (n == std::numeric_limits<std::uint64_t>::max()) return "-18446744073709551616";
    return fmt::format("-{}", n + 1);
}

// The visitor calls back into this function for array elements, map entries and tag contents, so
// the recursion goes as deep as the value is nested.
void append_diagnostic(std::string& out, const Value& value) {
    struct Visitor {
        std::string& out;
        void operator()(const Unsigned& v) const { out += fmt::format("{}", v.value); }
        void operator()(const Negative& v) const { out += negative_text(v.n); }
        void operator()(const ByteString& v) const { out += "h'" + base::to_hex(v.bytes) + "'"; }
        void operator()(const Text& v) const { out += quoted(v.text); }
        void operator()(const Array& v) const {
            out += '[';
            for (std::size_t i = 0; i < v.size(); ++i) {
                if (i > 0) out += ", ";
                append_diagnostic(out, v[i]);
            }
            out += ']';
        }
        void operator()(const Map& v) const {
            out += '{';
            for (std::size_t i = 0; i < v.size(); ++i) {
                if (i > 0) out += ", ";
                append_diagnostic(out, v[i].first);
                out += ": ";
                append_diagnostic(out, v[i].second);
            }
            out += '}';
        }
        void operator()(const Tag& v) const {
            out += fmt::format("{}(", v.number);
            append_diagnostic(out, *v.item);
            out += ')';
        }
        void operator()(bool v) const { out += v ? "true" : "false"; }
        void operator()(Null) const { out += "null"; }
        void operator()(const Simple& v) const {
            // Undefined has no kind of its own in Value: it is a Simple with a particular number
            // and has to be picked out here.
            out += v.value == kUndefined ? std::string("undefined")
                                         : fmt::format("simple({})", v.value);
        }
        void operator()(const Float& v) const { out += display_float(v.value); }
    };
    std::visit(Visitor{out}, value.data);
}

}  // namespace

std::string diagnostic(const Value& value) {
    std::string out;
    append_diagnostic(out, value);
    return out;
}

// Containers, byte strings and tags yield only their kind, while text is quoted in full.
std::string unexpected(const Value& value) {
    struct Visitor {
        std::string operator()(const Unsigned& v) const {
            return fmt::format("integer `{}`", v.value);
        }
        std::string operator()(const Negative& v) const {
            // The value lies below -2^63 exactly when n exceeds 2^63 - 1. At n = 2^63 - 1 the
            // value is -2^63 itself and is still printed as a number.
            if (v.n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return "large integer";
            }
            return fmt::format("integer `{}`", negative_text(v.n));
        }
        std::string operator()(const ByteString&) const { return "byte array"; }
        std::string operator()(const Text& v) const { return "string " + quoted(v.text); }
        std::string operator()(const Array&) const { return "sequence"; }
        std::string operator()(const Map&) const { return "map"; }
        std::string operator()(const Tag&) const { return "tag"; }
        std::string operator()(bool v) const { return fmt::format("boolean `{}`", v); }
        std::string operator()(Null) const { return "null"; }
        std::string operator()(const Simple&) const { return "simple value"; }
        std::string operator()(const Float& v) const {
            return fmt::format("floating point `{}`", display_float(v.value));
        }
    };
    return std::visit(Visitor{}, value.data);
}

}  // namespace codec::cbor
