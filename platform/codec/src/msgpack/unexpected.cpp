#include "platform/codec/msgpack/unexpected.h"

#include <fmt/format.h>

#include "platform/codec/display.h"

namespace codec::msgpack {

std::string unexpected(const Value& value) {
    struct Visitor {
        std::string operator()(Nil) const { return "unit value"; }
        std::string operator()(bool v) const { return fmt::format("boolean `{}`", v); }
        std::string operator()(const UInt& v) const { return fmt::format("integer `{}`", v.value); }
        std::string operator()(const Int& v) const { return fmt::format("integer `{}`", v.value); }
        std::string operator()(const Float32& v) const {
            return fmt::format("floating point `{}`", display_float(v.value));
        }
        std::string operator()(const Float64& v) const {
            return fmt::format("floating point `{}`", display_float(v.value));
        }
        std::string operator()(const Str& v) const { return "string " + quoted(v.bytes); }
        std::string operator()(const Bin&) const { return "byte array"; }
        std::string operator()(const Ext&) const { return "newtype struct"; }
        std::string operator()(const Array&) const { return "sequence"; }
        std::string operator()(const Map&) const { return "map"; }
    };
    return std::visit(Visitor{}, value.data);
}

}  // namespace codec::msgpack
