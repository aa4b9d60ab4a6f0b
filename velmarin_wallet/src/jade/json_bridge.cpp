/*
 * Converts recursively between CBOR values and JSON, one function for each direction. CBOR can
 * express more than JSON, so values without a counterpart become protocol errors and are not
 * approximated. The first failure inside an array or map ends the whole conversion, and the part
 * already built is discarded.
 */
#include "velmarin_wallet/src/jade/json_bridge.h"

#include <fmt/format.h>

#include <cmath>

#include "platform/codec/src/cbor/diagnostic.h"

namespace velmarin_wallet::jade::protocol {

namespace cbor = ::codec::cbor;

std::expected<Json, Error> cbor_to_json(const cbor::Value& value) {
    if (const auto* u = value.get_if<cbor::Unsigned>()) return Json(u->value);
    if (const auto* n = value.get_if<cbor::Negative>()) {
        // CBOR stores a negative number as n, meaning -1 - n: n = 0 is -1, and n = 2^63 - 1 is the
        // lowest value that fits 64 signed bits. A larger n has no signed form.
        const auto i = cbor::Integer{true, n->n}.to_signed();
        if (!i) {
            // -1 - n in decimal, which no 64-bit type holds.
            const unsigned __int128 magnitude = static_cast<unsigned __int128>(n->n) + 1;
            // The last digit is split off so that both parts fit ordinary integers. The largest n,
            // 2^64 - 1, has magnitude 18446744073709551616, printed as 1844674407370955161
            // followed by 6.
            const auto high = static_cast<std::uint64_t>(magnitude / 10);
            const auto low = static_cast<unsigned>(magnitude % 10);
            return std::unexpected(
                Error::protocol(fmt::format("integer out of range: -{}{}", high, low)));
        }
        return Json(*i);
    }
    if (const auto* f = value.get_if<cbor::Float>()) {
        // JSON has no notation for NaN or the infinities.
        if (!std::isfinite(f->value)) {
            return std::unexpected(
                Error::protocol(fmt::format("invalid float: {}", cbor::diagnostic(value))));
        }
        return Json(f->value);
    }
    if (const auto* t = value.get_if<cbor::Text>()) return Json(t->text);
    if (const auto* b = value.get_if<bool>()) return Json(*b);
    if (value.is<cbor::Null>()) return Json(nullptr);
    if (const auto* items = value.get_if<cbor::Array>()) {
        Json out = Json::array();
        for (const auto& item : *items) {
            auto converted = cbor_to_json(item);
            if (!converted) return converted;
            out.push_back(std::move(*converted));
        }
        return out;
    }
    if (const auto* entries = value.get_if<cbor::Map>()) {
        Json out = Json::object();
        for (const auto& [key, item] : *entries) {
            // JSON object keys are text, so a map such as {1: "a"} is refused; the key is not
            // turned into "1".
            const auto* name = key.get_if<cbor::Text>();
            if (name == nullptr) {
                return std::unexpected(
                    Error::protocol(fmt::format("non-text map key: {}", cbor::diagnostic(key))));
            }
            auto converted = cbor_to_json(item);
            if (!converted) return converted;
            // Assignment overwrites, so when a CBOR map repeats a key the last entry wins.
            out[name->text] = std::move(*converted);
        }
        return out;
    }
    // Byte strings end up here too, since JSON has no byte type; they are not turned into hex or
    // base64.
    return std::unexpected(
        Error::protocol(fmt::format("unsupported CBOR value: {}", cbor::diagnostic(value))));
}

std::expected<cbor::Value, Error> json_to_cbor(const Json& value) {
    switch (value.type()) {
        // A discarded value, which the JSON library uses for failed parses, is treated the same as
        // null.
        case Json::value_t::null:
        case Json::value_t::discarded:
            return cbor::Value{};
        case Json::value_t::boolean:
            return cbor::Value(value.get<bool>());
        case Json::value_t::number_unsigned:
            return cbor::Value(cbor::Unsigned{value.get<std::uint64_t>()});
        // The library uses this type for signed integers, which need not be negative, so
        // cbor::integer takes the signed value as a whole.
        case Json::value_t::number_integer:
            return cbor::integer(value.get<std::int64_t>());
        case Json::value_t::number_float:
            // Floats stay floats: 1.0 is not turned into the integer 1.
            return cbor::Value(cbor::Float{value.get<double>()});
        case Json::value_t::string:
            return cbor::text(value.get<std::string>());
        case Json::value_t::array: {
            cbor::Array items;
            items.reserve(value.size());
            for (const auto& item : value) {
                auto converted = json_to_cbor(item);
                if (!converted) return converted;
                items.push_back(std::move(*converted));
            }
            return cbor::Value(std::move(items));
        }
        case Json::value_t::object: {
            cbor::Map entries;
            entries.reserve(value.size());
            // Entries keep the order in which the JSON object iterates; nothing is sorted here.
            for (const auto& [key, item] : value.items()) {
                auto converted = json_to_cbor(item);
                if (!converted) return converted;
                entries.emplace_back(cbor::text(key), std::move(*converted));
            }
            return cbor::Value(std::move(entries));
        }
        case Json::value_t::binary:
            break;
    }
    return std::unexpected(Error::protocol(fmt::format("unsupported number: {}", value.dump())));
}

}  // namespace velmarin_wallet::jade::protocol
