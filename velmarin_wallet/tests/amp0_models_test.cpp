// The service's records, read from MessagePack bytes directly and through a call's answer
// (encoded again, then read): the map and array forms, positional and signed keys, scripts,
// transaction ids and the failure texts.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "platform/base/src/hex.h"
#include "platform/codec/src/msgpack/decode.h"
#include "platform/codec/src/msgpack/encode.h"
#include "velmarin_wallet/src/amp0/models.h"
#include "velmarin_wallet/src/amp0/wamp/message.h"

namespace {

namespace mp = codec::msgpack;
namespace models = velmarin_wallet::amp0::models;
using mp::Value;

// Builds the unsigned alternative of Value. Signed numbers are built with mp::Int or raw hex
// instead, because the reader treats a signed key differently from an unsigned one even when both
// are 0.
Value u(std::uint64_t v) {
    return mp::UInt{v};
}
Value s(std::string v) {
    return mp::Str{std::move(v)};
}
base::Bytes bytes(const Value& v) {
    return mp::encode(v);
}
// Takes value() without looking at the result first, so the literals passed here must be valid hex
// with an even number of digits. Scripts that are meant to fail are given as MessagePack text
// inside the input, not through this helper.
base::Bytes hex(std::string_view text) {
    return base::from_hex(text).value();
}
bitcoin::Script script(std::string_view text) {
    return bitcoin::Script(hex(text));
}

// The alternative held in `expected` selects what check() demands: a T means both readings succeed
// and equal it, a string means both fail with that text. T therefore can't be std::string itself,
// since std::get_if and std::get by type need distinct alternatives.
template <class T>
struct Case {
    std::string name;
    base::Bytes input;
    std::variant<T, std::string> expected;  // the record, or the reader's failure text
};

// Each case both ways: read straight from the bytes, and as the first argument of an answer,
// where the failure text comes inside "parsing {name} failed: ".
template <class T>
void check(const std::vector<Case<T>>& cases) {
    // parse_args1 names the C++ type in its failure text, so the prefix is built from the same
    // mp::type_name. For a list that is the full std::vector<...> spelling, which the list test
    // pins separately.
    const std::string prefix = "protocol error: parsing " + mp::type_name<T>() + " failed: ";
    for (const auto& c : cases) {
        const auto direct = mp::read<T>(c.input);
        // Splits the reading in two: the bytes become a Value here, and parse_args1 turns that
        // Value into a T below. Comparing this with the direct read shows that a record doesn't
        // depend on which way it came.
        auto value = mp::decode(c.input);
        if (!value) {
            // Bytes that hold no whole value never reach a call's answer.
            ASSERT_FALSE(direct) << c.name;
            // A truncated input must give the same text whether it fails in the typed reader or in
            // the plain decoder. The cut map `82 a7 "pointer" 05` announces two entries and ends
            // after the first, so both report "unexpected end of input".
            EXPECT_EQ(direct.error().what(), std::get<std::string>(c.expected)) << c.name;
            EXPECT_EQ(value.error().what(), std::get<std::string>(c.expected)) << c.name;
            continue;
        }
        // The extra "more" argument shows that parse_args1 reads the first argument and lets later
        // ones pass. The decoded value is moved out here and must not be used again in this
        // iteration.
        const auto answered = velmarin_wallet::amp0::parse_args1<T>({std::move(*value), s("more")});
        if (const auto* expected = std::get_if<T>(&c.expected)) {
            ASSERT_TRUE(direct) << c.name << ": " << direct.error().what();
            EXPECT_EQ(*direct, *expected) << c.name;
            ASSERT_TRUE(answered) << c.name << ": " << answered.error().what();
            EXPECT_EQ(*answered, *expected) << c.name;
        } else {
            // No T is held, so the case expects a failure, and std::get would throw if the variant
            // held anything but the text. The direct error is compared with the bare text, the
            // answered one with the prefix in front.
            const auto& text = std::get<std::string>(c.expected);
            ASSERT_FALSE(direct) << c.name;
            EXPECT_EQ(direct.error().what(), text) << c.name;
            ASSERT_FALSE(answered) << c.name;
            EXPECT_EQ(answered.error().what(), prefix + text) << c.name;
        }
    }
}

TEST(Amp0Models, Subaccount) {
    // Expected by three cases: required_ca left out of a map, nil in a map, and nil as the fourth
    // array element. All of them must give std::nullopt.
    const models::Subaccount amp{1, "id", "2of2_no_recovery", std::nullopt};
    // A map may omit the optional required_ca, but an array must keep its place: three elements
    // fail as too short even though the missing one is optional. Five elements fail with a
    // different text from three. A bin is read as a sequence of its bytes: `c4 01 01` holds the
    // single byte 1, which fills pointer, and then the input has length 1 where 4 are needed. A
    // missing required field is named by its key.
    check<models::Subaccount>({
        {"a map without required_ca",
         bytes(mp::Map{{s("pointer"), u(1)},
                       {s("receiving_id"), s("id")},
                       {s("type"), s("2of2_no_recovery")}}),
         amp},
        {"required_ca nil",
         bytes(mp::Map{{s("pointer"), u(1)},
                       {s("receiving_id"), s("id")},
                       {s("type"), s("2of2_no_recovery")},
                       {s("required_ca"), mp::Nil{}}}),
         amp},
        {"required_ca given",
         bytes(mp::Map{{s("required_ca"), u(20)},
                       {s("type"), s("t")},
                       {s("receiving_id"), s("r")},
                       {s("pointer"), u(4)}}),
         models::Subaccount{4, "r", "t", 20}},
        {"an array of three", bytes(mp::Array{u(1), s("id"), s("2of2_no_recovery")}),
         "invalid length 3, expected struct Subaccount with 4 elements"},
        {"an array of four with nil",
         bytes(mp::Array{u(1), s("id"), s("2of2_no_recovery"), mp::Nil{}}), amp},
        {"an array of five", bytes(mp::Array{u(1), s("id"), s("t"), mp::Nil{}, u(0)}),
         "array had incorrect length, expected 4"},
        {"a missing type", bytes(mp::Map{{s("pointer"), u(1)}, {s("receiving_id"), s("id")}}),
         "missing field `type`"},
        {"a bin", hex("c40101"), "invalid length 1, expected struct Subaccount with 4 elements"},
    });
}

TEST(Amp0Models, AuthenticateResult) {
    // The same kind of record in its two encodings, placed side by side in one list below to show
    // that the form is chosen per element and not once for the whole answer.
    const Value sub_map = mp::Map{
        {s("pointer"), u(1)}, {s("receiving_id"), s("amp")}, {s("type"), s("2of2_no_recovery")}};
    const Value sub_array = mp::Array{u(2), s("b"), s("2of2"), u(3)};
    // Errors inside a nested subaccount come out with their own text, without the outer field's
    // name or the element's position. The two bins show where reading stops: `c4 01 61` offers the
    // byte 0x61, which is 97, to gait_path and fails on its type, while `c4 00` offers nothing and
    // fails on length 0.
    check<models::AuthenticateResult>({
        {"no subaccounts",
         bytes(mp::Map{{s("gait_path"), s("ab")},
                       {s("receiving_id"), s("w")},
                       {s("subaccounts"), mp::Array{}}}),
         models::AuthenticateResult{"ab", "w", {}}},
        {"subaccounts in either form inside an array",
         bytes(mp::Array{s("ab"), s("w"), mp::Array{sub_map, sub_array}}),
         models::AuthenticateResult{
             "ab", "w", {{1, "amp", "2of2_no_recovery", std::nullopt}, {2, "b", "2of2", 3}}}},
        {"a subaccount that is a number",
         bytes(mp::Map{{s("gait_path"), s("ab")},
                       {s("receiving_id"), s("w")},
                       {s("subaccounts"), mp::Array{sub_map, u(5)}}}),
         "invalid type: integer `5`, expected struct Subaccount"},
        {"a subaccount that fails", bytes(mp::Array{s("ab"), s("w"), mp::Array{mp::Array{u(1)}}}),
         "invalid length 1, expected struct Subaccount with 4 elements"},
        {"subaccounts missing",
         bytes(mp::Map{{s("gait_path"), s("ab")}, {s("receiving_id"), s("w")}}),
         "missing field `subaccounts`"},
        {"false, the unknown wallet's answer", bytes(false),
         "invalid type: boolean `false`, expected struct AuthenticateResult"},
        {"a bin", hex("c40161"), "invalid type: integer `97`, expected a string"},
        {"an empty bin", hex("c400"),
         "invalid length 0, expected struct AuthenticateResult with 3 elements"},
    });
}

TEST(Amp0Models, ReceiveAddress) {
    // The script travels as hex text, in either case, so "AbCd" equals "abcd", and empty text
    // gives an empty script. Three digits fail as odd, and "0G" names the bad character with its
    // zero-based position 1. A bin is refused for this field even when its bytes are hex digits,
    // unlike the txhash of a TransactionEvent. An empty map reports the first field in declaration
    // order, not a general failure.
    check<models::ReceiveAddress>({
        {"a map",
         bytes(mp::Map{{s("subaccount"), u(1)}, {s("pointer"), u(12)}, {s("script"), s("5121")}}),
         models::ReceiveAddress{1, 12, script("5121")}},
        {"an array", bytes(mp::Array{u(1), u(12), s("AbCd")}),
         models::ReceiveAddress{1, 12, script("abcd")}},
        {"an array of four", bytes(mp::Array{u(1), u(12), s("00"), u(5)}),
         "array had incorrect length, expected 3"},
        {"an empty map names the first field", bytes(mp::Map{}), "missing field `subaccount`"},
        {"an empty script", bytes(mp::Array{u(1), u(2), s("")}),
         models::ReceiveAddress{1, 2, bitcoin::Script()}},
        {"an odd script", bytes(mp::Array{u(1), u(2), s("abc")}), "odd number of digits"},
        {"a script with a bad digit", bytes(mp::Array{u(1), u(2), s("0G")}),
         "invalid character 'G' at position 1"},
        {"a script as bin", bytes(mp::Array{u(1), u(2), mp::Bin{{'0', '0'}}}),
         "invalid type: byte array, expected a script"},
        {"a script as a number", bytes(mp::Array{u(1), u(2), u(0)}),
         "invalid type: integer `0`, expected a script"},
        {"a string", bytes(s("x")), "invalid type: string \"x\", expected struct ReceiveAddress"},
    });
}

TEST(Amp0Models, PreviousAddressKeysAndIndexes) {
    // Shared by the cases that spell the same record differently: by name, by position, with a bin
    // key, and with pointer 5 written as int 8 or int 64.
    const models::PreviousAddress five{5, script("00")};
    // A key may be a name, as str or bin, or an unsigned position; unknown names and positions
    // past the last field are dropped with their values. The wire form of a key matters: 0 as `cc
    // 00` or as a fixint is position 0, while the signed `d0 00` is refused. Field values are
    // looser, so `d0 05` is a valid pointer. Name and position count as the same field, so script
    // followed by key 1 is a duplicate, and that is found before the value is read: the second
    // pointer holds a float, yet the error names the duplicate.
    check<models::PreviousAddress>({
        {"unknown keys and their nested values are dropped",
         bytes(mp::Map{{s("pointer"), u(5)},
                       {s("script"), s("00")},
                       {s("extra"), mp::Array{u(1), mp::Map{{s("a"), mp::Float64{2.5}}}}}}),
         five},
        {"keys by position", bytes(mp::Map{{u(0), u(7)}, {u(1), s("ab")}}),
         models::PreviousAddress{7, script("ab")}},
        {"a position past the fields is dropped",
         bytes(mp::Map{{u(0), u(7)}, {u(1), s("ab")}, {u(2), s("zz")}}),
         models::PreviousAddress{7, script("ab")}},
        {"position 0 as uint 8",
         hex("82cc0005a673637269707"
             "4a23030"),
         five},
        {"a key given as bin",
         bytes(
             mp::Map{{mp::Bin{{'p', 'o', 'i', 'n', 't', 'e', 'r'}}, u(5)}, {s("script"), s("00")}}),
         five},
        {"a field twice",
         bytes(mp::Map{{s("pointer"), u(1)}, {s("pointer"), u(2)}, {s("script"), s("00")}}),
         "duplicate field `pointer`"},
        {"a field twice by name and position", bytes(mp::Map{{s("script"), s("00")}, {u(1), u(2)}}),
         "duplicate field `script`"},
        {"the duplicate is refused before its value",
         bytes(mp::Map{{s("pointer"), u(1)}, {s("pointer"), mp::Float64{1}}}),
         "duplicate field `pointer`"},
        {"the first field missing", bytes(mp::Map{{s("script"), s("00")}}),
         "missing field `pointer`"},
        {"a key true", bytes(mp::Map{{true, u(5)}}),
         "invalid type: boolean `true`, expected field identifier"},
        {"a key 0 as int 8", hex("81d00005"),
         "invalid type: integer `0`, expected field identifier"},
        {"a key 0 as a positive fixint", bytes(mp::Map{{u(0), u(5)}, {s("script"), s("00")}}),
         five},
        {"a key -1", bytes(mp::Map{{mp::Int{-1}, u(5)}}),
         "invalid type: integer `-1`, expected field identifier"},
        {"a key nil", bytes(mp::Map{{mp::Nil{}, u(5)}}),
         "invalid type: unit value, expected field identifier"},
        {"a key 1.5", bytes(mp::Map{{mp::Float64{1.5}, u(5)}}),
         "invalid type: floating point `1.5`, expected field identifier"},
        {"a key array", bytes(mp::Map{{mp::Array{}, u(5)}}),
         "invalid type: sequence, expected field identifier"},
        {"a key map", bytes(mp::Map{{mp::Map{}, u(5)}}),
         "invalid type: map, expected field identifier"},
        {"a key ext", bytes(mp::Map{{mp::Ext{1, {}}, u(5)}}),
         "invalid type: newtype struct, expected field identifier"},
        {"the largest index", bytes(mp::Array{u(4294967295), s("00")}),
         models::PreviousAddress{4294967295, script("00")}},
        {"an index past 32 bits", bytes(mp::Array{u(4294967296), s("00")}),
         "invalid value: integer `4294967296`, expected u32"},
        {"a negative index", bytes(mp::Array{mp::Int{-1}, s("00")}),
         "invalid value: integer `-1`, expected u32"},
        {"5 as int 8", hex("92d005a23030"), five},
        {"5 as int 64", hex("92d30000000000000005a23030"), five},
        {"5.0", bytes(mp::Array{mp::Float64{5}, s("00")}),
         "invalid type: floating point `5.0`, expected u32"},
        {"a text index", bytes(mp::Array{s("5"), s("00")}),
         "invalid type: string \"5\", expected u32"},
        {"a bin in place of the record", hex("c4020500"),
         "invalid type: integer `0`, expected a script"},
        {"nil", bytes(mp::Nil{}), "invalid type: unit value, expected struct PreviousAddress"},
        {"a cut map", hex("82a7706f696e74657205"), "unexpected end of input"},
    });
}

TEST(Amp0Models, PreviousAddressList) {
    // Fixes the spelling that ends up in the failure texts of a list answer, since check() builds
    // its expected prefix from the same function and would not notice a change by itself.
    EXPECT_EQ(mp::type_name<std::vector<models::PreviousAddress>>(),
              "std::vector<velmarin_wallet::amp0::models::PreviousAddress>");
    // One bad entry fails the whole list: the good first entry is not returned, and the error is
    // the entry's own, without its index. A map is refused even when empty, so an empty list must
    // come as an empty array.
    check<std::vector<models::PreviousAddress>>({
        {"an empty list", bytes(mp::Array{}), std::vector<models::PreviousAddress>{}},
        {"entries in either form",
         bytes(mp::Array{mp::Array{u(3), s("01")},
                         mp::Map{{s("pointer"), u(7)}, {s("script"), s("02")}}}),
         std::vector<models::PreviousAddress>{{3, script("01")}, {7, script("02")}}},
        {"an entry that fails ends the list",
         bytes(mp::Array{mp::Array{u(3), s("01")}, mp::Array{u(7)}}),
         "invalid length 1, expected struct PreviousAddress with 2 elements"},
        {"a map", bytes(mp::Map{}), "invalid type: map, expected a sequence"},
    });
}

TEST(Amp0Models, TransactionEventIdsAndSubaccounts) {
    // 64 digits, the text of 32 bytes. The length cases below cut from it or add to it, so a
    // change here shifts what they test.
    const std::string id = std::string(62, '0') + "01";
    bitcoin::Txid one;
    // Transaction ids are written in reverse byte order: the last digit pair of the text, "01", is
    // the first byte in memory.
    one.bytes[0] = 1;
    // Mixes upper and lower case within one id; it must equal the id parsed from the all-lowercase
    // spelling.
    const std::string mixed = "00112233445566778899AABBCCDDEEFF0123456789abcdef0123456789ABCDEF";
    const auto mixed_id =
        *bitcoin::Txid::parse("00112233445566778899aabbccddeeff0123456789abcdef0123456789abcdef");
    // An odd digit count is reported before the length: 63 and 65 digits fail as odd, while 62 and
    // 66 decode to 31 and 33 bytes and fail against 32. A bin works as the subaccount list, its
    // bytes 1 and 2 becoming two subaccounts, and also as the txhash when it holds the hex text.
    // In place of the whole record a bin fails, because its first byte is a number where the
    // subaccount list belongs. Subaccounts are 32-bit, so 1 << 32 is the first value refused.
    check<models::TransactionEvent>({
        {"62 zeros then 01 is byte 0",
         bytes(mp::Map{{s("subaccounts"), mp::Array{u(0), u(3)}}, {s("txhash"), s(id)}}),
         models::TransactionEvent{{0, 3}, one}},
        {"either case", bytes(mp::Array{mp::Array{}, s(mixed)}),
         models::TransactionEvent{{}, mixed_id}},
        {"subaccounts as a bin", bytes(mp::Array{mp::Bin{{1, 2}}, s(id)}),
         models::TransactionEvent{{1, 2}, one}},
        {"a txhash as bin text",
         bytes(mp::Array{mp::Array{}, mp::Bin{base::Bytes(id.begin(), id.end())}}),
         models::TransactionEvent{{}, one}},
        {"63 digits", bytes(mp::Array{mp::Array{}, s(id.substr(1))}), "odd number of digits"},
        {"65 digits", bytes(mp::Array{mp::Array{}, s(id + "0")}), "odd number of digits"},
        {"62 digits", bytes(mp::Array{mp::Array{}, s(id.substr(2))}),
         "invalid length 31, expected 32 bytes"},
        {"66 digits", bytes(mp::Array{mp::Array{}, s(id + "00")}),
         "invalid length 33, expected 32 bytes"},
        {"a bad digit", bytes(mp::Array{mp::Array{}, s("x" + id.substr(1))}),
         "invalid character 'x' at position 0"},
        {"a number", bytes(mp::Array{mp::Array{}, u(1)}),
         "invalid type: integer `1`, expected a string"},
        {"a subaccount past 32 bits", bytes(mp::Array{mp::Array{u(1ull << 32)}, s(id)}),
         "invalid value: integer `4294967296`, expected u32"},
        {"subaccounts of text", bytes(mp::Array{s("0"), s(id)}),
         "invalid type: string \"0\", expected a sequence"},
        {"a bin", hex("c4020102"), "invalid type: integer `1`, expected a sequence"},
    });
}

}  // namespace
