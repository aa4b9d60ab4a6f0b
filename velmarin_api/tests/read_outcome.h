// What a payload text reads as, for the tables of the payload tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "platform/codec/src/json/codec.h"
#include "platform/elements/src/address.h"
#include "velmarin_api/src/message.h"

namespace velmarin_api::testing {

// The debug text of the T that `text` reads as, or the reader's full error text.
template <class T>
std::string read_outcome(std::string_view text) {
    auto value = codec::json::read<T>(text);
    return value ? codec::json::debug_text(*value) : value.error().what();
}

// `message` placed as the reader places an error on one line: at the last byte of the first
// `needle` in `text` (the value, key or bracket at which the problem shows).
inline std::string error_at(std::string_view message, std::string_view text,
                            std::string_view needle) {
    auto found = text.find(needle);
    if (found == std::string_view::npos) return "needle not in text: " + std::string(needle);
    return std::string(message) + " at line 1 column " + std::to_string(found + needle.size());
}

// The debug text of the message that `text` reads as, or the reader's full error text.
inline std::string message_outcome(std::string_view text) {
    auto message = read_message(text);
    return message ? debug_text(*message) : message.error().what();
}

// One row of a payload table: a text and what it must read as, a debug text or, with a needle,
// the error `expected` found at the needle's end.
struct Row {
    std::string text;
    std::string expected;
    std::string needle = {};

    std::string wanted() const {
        return needle.empty() ? expected : error_at(expected, text, needle);
    }
};

// `text` as a string, to concatenate with.
inline std::string str(std::string_view text) {
    return std::string(text);
}

// `text` with its first `from` replaced by `to`; a text that says so when `from` is not in it,
// so that a row built from a wrong base fails.
inline std::string replaced(std::string text, std::string_view from, std::string_view to) {
    auto found = text.find(from);
    if (found == std::string::npos) return "not found: " + std::string(from);
    return text.replace(found, from.size(), to);
}

// An object of `members` without the keys in `drop`, with `more` (members as text) added at the
// end: the base record of a table and its rows with a key left out or added.
inline std::string object(std::initializer_list<std::pair<std::string_view, std::string>> members,
                          std::initializer_list<std::string_view> drop = {},
                          std::string_view more = {}) {
    std::string text = "{";
    for (const auto& [key, value] : members) {
        if (std::ranges::find(drop, key) != drop.end()) continue;
        if (text.size() > 1) text += ",";
        text += "\"" + str(key) + "\":" + value;
    }
    if (!more.empty()) text += (text.size() > 1 ? "," : "") + str(more);
    return text + "}";
}

// The order or session id whose text is 63 zeros and `last` (a hexadecimal digit): its first
// stored byte is `last`'s value. Its debug text, given that value, and the id itself.
inline std::string id_text(char last) {
    return std::string(63, '0') + last;
}
inline std::string id_debug(int first_byte) {
    std::string text = "HashN([" + std::to_string(first_byte);
    for (int k = 1; k < 32; ++k) text += ", 0";
    return text + "])";
}
inline HashN<32> id(char last) {
    return *HashN<32>::from_hex(id_text(last));
}

// The policy asset of Liquid, a well-known id to fill asset fields with.
inline constexpr std::string_view kLbtc =
    "6f0279e9ed041c3d710a9f57d0c02928416460c4b722ae3457a11eec381c526d";

// The policy asset as a value.
inline AssetId lbtc() {
    return codec::json::read<AssetId>("\"" + std::string(kLbtc) + "\"").value();
}

// Liquid addresses: a confidential one to receive to and an unconfidential one for change.
inline constexpr std::string_view kReceiveAddress =
    "lq1qq0jz963k7c5qvunrhu8qeyazulfwlysr7jaa9egzm0jyxlf83vpsxlzulgmtmpjsdudxw96l3nkdkqs4djw26hy7"
    "t0f7l4yf0";
inline constexpr std::string_view kChangeAddress = "ex1q03w05d4asegx7xn8za0cemxmqg2ke89dzsus0d";
// A coin as the server API writes it.
inline constexpr std::string_view kUtxo =
    R"({"txid":"ab00000000000000000000000000000000000000000000000000000000000001","vout":1,)"
    R"("asset":"1111111111111111111111111111111111111111111111111111111111111111",)"
    R"("asset_bf":"2222222222222222222222222222222222222222222222222222222222222222",)"
    R"("value":100000,)"
    R"("value_bf":"3333333333333333333333333333333333333333333333333333333333333333",)"
    R"("redeem_script":"0014751e76e8199196d454941c45d1b3a323f1433bd6"})";

// The addresses and the coin above as values.
inline LiquidAddress address(std::string_view text) {
    auto parsed = elements::Address::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return LiquidAddress(*parsed);
}
inline Utxo coin() {
    auto value = codec::json::read<Utxo>(kUtxo);
    EXPECT_TRUE(value.has_value());
    return *value;
}

}  // namespace velmarin_api::testing
