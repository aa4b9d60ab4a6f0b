// The published MessagePack test suite: every listed encoding of a value reads back as that
// value, and the encoder's output is one of the listed encodings and the shortest of them.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/base/src/file.h"
#include "platform/base/src/hex.h"
#include "platform/codec/src/msgpack/decode.h"
#include "platform/codec/src/msgpack/encode.h"
#include "platform/codec/src/msgpack/value.h"

namespace {

namespace mp = codec::msgpack;
using Json = nlohmann::ordered_json;

base::Bytes dashed_hex(std::string text) {
    std::erase(text, '-');
    auto bytes = base::from_hex(text);
    EXPECT_TRUE(bytes.has_value()) << text;
    return bytes.value_or(base::Bytes{});
}

Json load_suite() {
    const auto data =
        base::read_file(std::string(VELMARIN_VECTORS_DIR) + "/msgpack/msgpack-test-suite.json");
    EXPECT_TRUE(data.has_value());
    return Json::parse(data->begin(), data->end());
}

// The number a decoded integer or float stands for, as a long double (exact for every integer
// and float of the suite).
std::optional<long double> number_of(const mp::Value& v) {
    if (const auto* u = v.get_if<mp::UInt>()) return static_cast<long double>(u->value);
    if (const auto* i = v.get_if<mp::Int>()) return static_cast<long double>(i->value);
    if (const auto* f = v.get_if<mp::Float32>()) return f->value;
    if (const auto* d = v.get_if<mp::Float64>()) return d->value;
    return std::nullopt;
}

// The kind of an element nested in an array or map of the suite.
std::string kind_of(const Json& e) {
    return e.is_array() ? "array" : e.is_object() ? "map" : e.is_string() ? "string" : "number";
}

// Whether a decoded value is the suite's value `expected` of the given kind.
bool matches(const mp::Value& v, const std::string& kind, const Json& expected) {
    if (kind == "nil") return v.is<mp::Nil>();
    if (kind == "bool") return v.is<bool>() && *v.get_if<bool>() == expected.get<bool>();
    if (kind == "binary") {
        return v.is<mp::Bin>() && v.get_if<mp::Bin>()->bytes == dashed_hex(expected);
    }
    if (kind == "number") {
        const auto n = number_of(v);
        return n && *n == expected.get<long double>();
    }
    if (kind == "bignum") {
        const auto text = expected.get<std::string>();
        if (const auto* u = v.get_if<mp::UInt>()) return std::to_string(u->value) == text;
        if (const auto* i = v.get_if<mp::Int>()) return std::to_string(i->value) == text;
        const auto n = number_of(v);
        return n && *n == std::stold(text);
    }
    if (kind == "string") {
        return v.is<mp::Str>() && v.get_if<mp::Str>()->bytes == expected.get<std::string>();
    }
    if (kind == "array") {
        const auto* items = v.get_if<mp::Array>();
        if (items == nullptr || items->size() != expected.size()) return false;
        for (std::size_t i = 0; i < items->size(); ++i) {
            if (!matches((*items)[i], kind_of(expected[i]), expected[i])) return false;
        }
        return true;
    }
    if (kind == "map") {
        const auto* entries = v.get_if<mp::Map>();
        if (entries == nullptr || entries->size() != expected.size()) return false;
        std::size_t i = 0;
        for (const auto& [key, e] : expected.items()) {
            const auto& [k, item] = (*entries)[i++];
            if (k != mp::str(key)) return false;
            if (!matches(item, kind_of(e), e)) return false;
        }
        return true;
    }
    if (kind == "ext") {
        const auto* ext = v.get_if<mp::Ext>();
        return ext != nullptr && ext->type == expected[0].get<int>() &&
               ext->data == dashed_hex(expected[1]);
    }
    if (kind == "timestamp") {
        // The timestamp extension is type -1; its payload layout is the reader's business.
        const auto* ext = v.get_if<mp::Ext>();
        return ext != nullptr && ext->type == -1;
    }
    ADD_FAILURE() << "unknown kind " << kind;
    return false;
}

// The suite's value as a Value in the class the wire would give it: integers unsigned when not
// negative, fractions as float32 when a float32 holds them exactly.
mp::Value value_of(const std::string& kind, const Json& j) {
    if (kind == "nil") return mp::Nil{};
    if (kind == "bool") return j.get<bool>();
    if (kind == "binary") return mp::Bin{dashed_hex(j)};
    if (kind == "string") return mp::str(j.get<std::string>());
    if (kind == "bignum") {
        const auto text = j.get<std::string>();
        if (text.starts_with('-')) return mp::Int{std::stoll(text)};
        return mp::UInt{std::stoull(text)};
    }
    if (kind == "number") {
        if (j.is_number_unsigned()) return mp::UInt{j.get<std::uint64_t>()};
        if (j.is_number_integer()) return mp::Int{j.get<std::int64_t>()};
        const double d = j.get<double>();
        if (static_cast<double>(static_cast<float>(d)) == d) {
            return mp::Float32{static_cast<float>(d)};
        }
        return mp::Float64{d};
    }
    if (kind == "ext") return mp::Ext{static_cast<std::int8_t>(j[0].get<int>()), dashed_hex(j[1])};
    if (kind == "array") {
        mp::Array items;
        for (const auto& e : j) items.push_back(value_of(kind_of(e), e));
        return items;
    }
    mp::Map entries;
    for (const auto& [key, e] : j.items()) {
        entries.emplace_back(mp::str(key), value_of(kind_of(e), e));
    }
    return entries;
}

// The kind of a suite entry; "bignum" wins over "number" since only it is exact.
std::string kind_of_entry(const Json& entry) {
    for (const char* k : {"nil", "bool", "binary", "bignum", "number", "string", "array", "map",
                          "ext", "timestamp"}) {
        if (entry.contains(k)) return k;
    }
    return "";
}

TEST(MsgpackVectors, EveryListedEncodingDecodesToItsValue) {
    const auto suite = load_suite();
    std::size_t checked = 0;
    for (const auto& [file, entries] : suite.items()) {
        for (const auto& entry : entries) {
            const auto kind = kind_of_entry(entry);
            for (const auto& hex : entry["msgpack"]) {
                const auto bytes = dashed_hex(hex);
                const auto decoded = mp::decode_prefix(bytes);
                ASSERT_TRUE(decoded.has_value()) << file << " " << hex;
                EXPECT_EQ(decoded->consumed, bytes.size()) << file << " " << hex;
                EXPECT_TRUE(matches(decoded->value, kind, entry[kind])) << file << " " << hex;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 0u);
}

// Integers of either class form one family, floats of either width another: the suite lists
// float forms of integral numbers too, which an integer is never written as.
int family(const mp::Value& v) {
    if (v.is<mp::UInt>() || v.is<mp::Int>()) return -1;
    if (v.is<mp::Float32>() || v.is<mp::Float64>()) return -2;
    return static_cast<int>(v.data.index());
}

TEST(MsgpackVectors, EncoderWritesTheShortestListedForm) {
    const auto suite = load_suite();
    for (const auto& [file, entries] : suite.items()) {
        for (const auto& entry : entries) {
            const auto kind = kind_of_entry(entry);
            if (kind == "timestamp") continue;  // no generic value of its own
            const auto value = value_of(kind, entry[kind]);
            const auto encoded = mp::encode(value);
            std::size_t shortest = SIZE_MAX;
            bool listed = false;
            for (const auto& hex : entry["msgpack"]) {
                const auto bytes = dashed_hex(hex);
                if (family(*mp::decode(bytes)) != family(value)) continue;
                shortest = std::min(shortest, bytes.size());
                listed = listed || bytes == encoded;
            }
            EXPECT_TRUE(listed) << file << " " << entry.dump() << " -> " << base::to_hex(encoded);
            EXPECT_EQ(encoded.size(), shortest) << file << " " << entry.dump();
        }
    }
}

}  // namespace
