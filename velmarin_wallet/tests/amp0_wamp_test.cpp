// WAMP messages: the array layouts with their trailing arguments, the client's three messages,
// every decoding failure, and reading a call's first argument.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/src/hex.h"
#include "platform/codec/src/msgpack/decode.h"
#include "platform/codec/src/msgpack/encode.h"
#include "velmarin_wallet/src/amp0/session.h"
#include "velmarin_wallet/src/amp0/wamp/message.h"

namespace {

namespace mp = codec::msgpack;
namespace msg = velmarin_wallet::amp0::wamp::message;
namespace common = velmarin_wallet::amp0::wamp::common;
using common::Arg;
using common::Dict;
using common::WampId;
using mp::Value;

// Makes the unsigned kind of integer. mp::Int is the signed kind, which the decoding tests use for
// negative numbers and to show that a signed 3 reads like an unsigned one.
Value u(std::uint64_t v) {
    return mp::UInt{v};
}
Value s(std::string v) {
    return mp::Str{std::move(v)};
}
base::Bytes bytes(const Value& v) {
    return mp::encode(v);
}
// For frames written by hand, where the exact marker counts, such as d0 32 for a signed 50, or
// where the input ends early, such as 9332.
base::Bytes hex(std::string_view text) {
    return base::from_hex(text).value();
}
std::string hex_of(std::string_view text) {
    return base::to_hex(base::to_bytes(text));
}

// Gives hex text, not bytes: arrays of one element, each opened by 91, inside each other around a
// 0. A depth of 2 gives "919100", which is [[0]].
std::string nested_arrays(int depth) {
    std::string out;
    for (int i = 0; i < depth; ++i) out += "91";
    return out + "00";
}

// Absent arguments are left out, args that are present are written even when empty, and kwargs
// without args get an empty args array before them. Elements are known only by their position, so
// without that array kwargs would stand where args belong.
TEST(WampEncode, WritesEachLayoutWithTheTrailingArgumentRule) {
    struct Case {
        std::string name;
        msg::Msg message;
        // The expected bytes. In the first case 95 opens an array of five, 30 is the code 48 and
        // 01 the id; the map holds "timeout" with cd7530, which is 30000; then come "a.b" and 90,
        // an empty array.
        std::string hex;
    };
    // Integers take the shortest form: 127 is 7f, 128 is cc80, 65535 is cdffff and 65536 is
    // ce00010000. The welcome case lists its dictionary as n, i but expects i first, so the bytes
    // do not follow the order of the initializer.
    const std::vector<Case> cases = {
        {"a call without arguments has five elements, the last empty",
         msg::call(WampId{1}, "a.b", {}),
         "9530"
         "01"
         "81a774696d656f7574cd7530"
         "a3612e62"
         "90"},
        {"a call with arguments", msg::call(WampId{300}, "p", {u(1), s("x")}),
         "9530"
         "cd012c"
         "81a774696d656f7574cd7530"
         "a170"
         "9201a178"},
        {"an error with kwargs and no args writes an empty args array",
         msg::Error{48, WampId{7}, {}, "e", std::nullopt, mp::Map{{s("k"), u(1)}}},
         "9708"
         "30"
         "07"
         "80"
         "a165"
         "90"
         "81a16b01"},
        {"an error with args", msg::Error{48, WampId{7}, {}, "e", msg::Args{s("a")}, std::nullopt},
         "9608"
         "30"
         "07"
         "80"
         "a165"
         "91a161"},
        {"an error without either", msg::Error{32, WampId{7}, {}, "e", std::nullopt, std::nullopt},
         "9508"
         "20"
         "07"
         "80"
         "a165"},
        {"a result without arguments", msg::Result{WampId{7}, {}, std::nullopt, std::nullopt},
         "933207"
         "80"},
        {"a result with args", msg::Result{WampId{7}, {}, msg::Args{}, std::nullopt},
         "943207"
         "80"
         "90"},
        {"an event with both",
         msg::Event{WampId{5}, WampId{6}, {}, msg::Args{mp::Int{-1}}, mp::Map{}},
         "962405"
         "06"
         "80"
         "91ff"
         "80"},
        {"a subscribe asks for an exact match", msg::subscribe(WampId{9}, "t"),
         "9420"
         "09"
         "81a56d61746368a56578616374"
         "a174"},
        {"ids take the shortest unsigned width", msg::Subscribed{WampId{127}, WampId{128}},
         "93"
         "21"
         "7f"
         "cc80"},
        {"wider ids", msg::Unsubscribe{WampId{65536}, WampId{18446744073709551615ull}},
         "93"
         "22"
         "ce00010000"
         "cfffffffffffffffff"},
        {"a 16-bit id", msg::Unsubscribed{WampId{65535}},
         "92"
         "23"
         "cdffff"},
        {"integers of a dictionary are unsigned",
         msg::Welcome{WampId{1},
                      Dict{{"n", Arg(common::arg::Integer{256})}, {"i", Arg(WampId{255})}}},
         "93"
         "02"
         "01"
         "82"
         "a169"
         "ccff"
         "a16e"
         "cd0100"},
        {"abort", msg::Abort{{}, "r"},
         "93"
         "03"
         "80"
         "a172"},
        {"goodbye", msg::Goodbye{{}, "r"},
         "93"
         "06"
         "80"
         "a172"},
    };
    for (const auto& c : cases) EXPECT_EQ(base::to_hex(msg::encode(c.message)), c.hex) << c.name;
}

TEST(WampEncode, HelloAnnouncesTheFourRolesForRealm1) {
    // One dictionary serves both caller and callee, so both announce the call_timeout feature,
    // while subscriber and publisher announce none.
    const Dict call_timeout{{"features", Arg(Dict{{"call_timeout", Arg(true)}})}};
    const msg::Msg expected =
        msg::Hello{"realm1", Dict{{"roles", Arg(Dict{{"subscriber", Arg(Dict{})},
                                                     {"publisher", Arg(Dict{})},
                                                     {"caller", Arg(call_timeout)},
                                                     {"callee", Arg(call_timeout)}})}}};
    const base::Bytes encoded = msg::encode(msg::hello());
    EXPECT_EQ(msg::decode(encoded), expected);
    // The realm is the second element, written as a str.
    EXPECT_EQ(base::to_hex(base::ByteSpan(encoded).first(9)), "9301a67265616c6d31");
}

TEST(WampDecode, ReadsEveryKindAsItIsWritten) {
    // Holds a float, an ext and a map with an integer key, which are refused inside details but
    // allowed in args.
    const msg::Args args{s("x"),       mp::Int{-5},     mp::Float64{1.5},
                         mp::Bin{{1}}, mp::Ext{3, {4}}, mp::Map{{u(1), mp::Nil{}}}};
    // The number is a WampId and the text a Uri because those are the variants decoding picks; an
    // arg::Integer would come back as a WampId and spoil the comparison.
    const Dict details{{"a", Arg(WampId{1})},
                       {"b", Arg(common::arg::Uri{"u"})},
                       {"c", Arg(false)},
                       {"d", Arg(common::List{Arg(), Arg(Dict{})})}};
    // No bin or ext here, since kwargs take only what JSON can hold.
    const mp::Map kwargs{{s("k"), mp::Array{mp::Float64{2.5}, mp::Nil{}, s("v")}}};
    // No row has kwargs with absent args: the encoder would write an empty args array, which reads
    // back as present but empty, so the message would differ. The second call covers args that are
    // present but empty.
    const std::vector<msg::Msg> messages = {
        msg::Hello{"realm1", details},
        msg::Welcome{WampId{1}, details},
        msg::Abort{details, "why"},
        msg::Goodbye{{}, "bye"},
        msg::Error{48, WampId{2}, details, "uri", args, kwargs},
        msg::Error{32, WampId{2}, {}, "uri", std::nullopt, std::nullopt},
        msg::Subscribe{WampId{3}, details, "topic"},
        msg::Subscribed{WampId{3}, WampId{4}},
        msg::Unsubscribe{WampId{5}, WampId{4}},
        msg::Unsubscribed{WampId{5}},
        msg::Event{WampId{4}, WampId{6}, {}, args, std::nullopt},
        msg::Call{WampId{7}, details, "proc", std::nullopt, std::nullopt},
        msg::Call{WampId{7}, {}, "proc", msg::Args{}, kwargs},
        msg::Result{WampId{8}, details, args, kwargs},
    };
    for (const auto& m : messages) {
        EXPECT_EQ(msg::decode(msg::encode(m)), m) << msg::debug_text(m);
    }
}

TEST(WampDecode, FollowsTheTableOfFailuresAndEdgeCases) {
    struct Case {
        std::string name;
        base::Bytes input;
        // Either the message to expect or the whole error text; the type held decides which branch
        // of the loop runs.
        std::variant<msg::Msg, std::string> expected;
    };
    // Shared by the rows that say the same in another way: with nil for absent trailing arguments,
    // with bytes after the frame, or with signed integers.
    const msg::Msg result7 = msg::Result{WampId{7}, {}, std::nullopt, std::nullopt};
    // A missing field is named by the first absent element, so [8, 48, 1, {}] lacks error. Surplus
    // elements report the longest layout, 5 for a result and 3 for a welcome. A bin is read as a
    // sequence of its bytes, so c4023207 is [50, 7]. A wrong value inside details gives the
    // untagged text, while details that are no map, or a top-level key that is no text, give a
    // type error of their own.
    const std::vector<Case> cases = {
        {"[50, 7, {}]", bytes(mp::Array{u(50), u(7), mp::Map{}}), result7},
        {"[50, 7, {}, nil, nil]", bytes(mp::Array{u(50), u(7), mp::Map{}, mp::Nil{}, mp::Nil{}}),
         result7},
        {"nil args before kwargs", bytes(mp::Array{u(50), u(7), mp::Map{}, mp::Nil{}, mp::Map{}}),
         msg::Msg(msg::Result{WampId{7}, {}, std::nullopt, mp::Map{}})},
        {"bytes after the value are ignored",
         [] {
             // 0xc1 fails as an invalid marker in a later row, so this input passes only if
             // decoding stops after the first value.
             auto b = bytes(mp::Array{u(50), u(7), mp::Map{}});
             b.insert(b.end(), {0xc1, 0xff, 0x00});
             return b;
         }(),
         result7},
        {"a signed code and id", hex("93d032d3000000000000000780"), result7},
        {"[50, 7]", bytes(mp::Array{u(50), u(7)}), "missing field `details`"},
        {"[33, 5]", bytes(mp::Array{u(33), u(5)}), "missing field `subscription`"},
        {"[8, 48, 1, {}]", bytes(mp::Array{u(8), u(48), u(1), mp::Map{}}), "missing field `error`"},
        {"[]", bytes(mp::Array{}), "invalid length 0, expected WAMP message"},
        {"a map", bytes(mp::Map{{s("a"), u(1)}}), "invalid type: map, expected WAMP message"},
        {"nil", bytes(mp::Nil{}), "invalid type: unit value, expected WAMP message"},
        {"a boolean", bytes(true), "invalid type: boolean `true`, expected WAMP message"},
        {"an integer", bytes(u(5)), "invalid type: integer `5`, expected WAMP message"},
        {"an ext", bytes(mp::Ext{1, {2}}), "invalid type: newtype struct, expected WAMP message"},
        {"a bin reads as its bytes", hex("c4023207"), "missing field `details`"},
        {"an empty bin", hex("c400"), "invalid length 0, expected WAMP message"},
        {"[4, 1, {}]", bytes(mp::Array{u(4), u(1), mp::Map{}}), "unknown message id : 4"},
        {"a code of text", bytes(mp::Array{s("x")}), "invalid type: string \"x\", expected u64"},
        {"a negative code", bytes(mp::Array{mp::Int{-1}}),
         "invalid value: integer `-1`, expected u64"},
        {"[50, 7, {}, [], {}, 1]",
         bytes(mp::Array{u(50), u(7), mp::Map{}, mp::Array{}, mp::Map{}, u(1)}),
         "array had incorrect length, expected 5"},
        {"a welcome with an extra element", bytes(mp::Array{u(2), u(1), mp::Map{}, mp::Array{}}),
         "array had incorrect length, expected 3"},
        {"a float in details", bytes(mp::Array{u(50), u(7), mp::Map{{s("a"), mp::Float64{1.5}}}}),
         "data did not match any variant of untagged enum Arg"},
        {"a negative integer in details",
         bytes(mp::Array{u(50), u(7), mp::Map{{s("a"), mp::Int{-1}}}}),
         "data did not match any variant of untagged enum Arg"},
        {"an ext in details", bytes(mp::Array{u(50), u(7), mp::Map{{s("a"), mp::Ext{1, {}}}}}),
         "data did not match any variant of untagged enum Arg"},
        {"text that is not UTF-8 in details",
         bytes(mp::Array{u(50), u(7), mp::Map{{s("a"), s("\xc3")}}}),
         "data did not match any variant of untagged enum Arg"},
        {"a nested map with an integer key",
         bytes(mp::Array{u(50), u(7), mp::Map{{s("a"), mp::Map{{u(1), u(2)}}}}}),
         "data did not match any variant of untagged enum Arg"},
        {"a float inside a list",
         bytes(mp::Array{u(50), u(7), mp::Map{{s("a"), mp::Array{mp::Float32{1}}}}}),
         "data did not match any variant of untagged enum Arg"},
        {"details of another type", bytes(mp::Array{u(2), u(1), mp::Array{}}),
         "invalid type: sequence, expected a map"},
        {"a details key that is no text", bytes(mp::Array{u(2), u(1), mp::Map{{u(1), u(2)}}}),
         "invalid type: integer `1`, expected a string"},
        {"a realm that is no text", bytes(mp::Array{u(1), u(5), mp::Map{}}),
         "invalid type: integer `5`, expected a string"},
        {"a negative id", bytes(mp::Array{u(50), mp::Int{-7}, mp::Map{}}),
         "invalid value: integer `-7`, expected u64"},
        {"args of another type", bytes(mp::Array{u(50), u(7), mp::Map{}, s("x")}),
         "invalid type: string \"x\", expected a sequence"},
        {"kwargs of another type", bytes(mp::Array{u(50), u(7), mp::Map{}, mp::Array{}, u(5)}),
         "invalid type: integer `5`, expected a map"},
        {"a bin inside kwargs",
         bytes(mp::Array{u(50), u(7), mp::Map{}, mp::Array{},
                         mp::Map{{s("k"), mp::Array{mp::Bin{}}}}}),
         "invalid type: byte array, expected any valid JSON value"},
        {"an ext inside kwargs",
         bytes(mp::Array{u(50), u(7), mp::Map{}, mp::Array{}, mp::Map{{s("k"), mp::Ext{}}}}),
         "invalid type: newtype struct, expected any valid JSON value"},
        {"a kwargs key that is no text",
         bytes(mp::Array{u(50), u(7), mp::Map{}, mp::Array{}, mp::Map{{u(1), u(2)}}}),
         "invalid type: integer `1`, expected a string"},
        {"a cut frame", hex("9332"), "unexpected end of input"},
        {"the unused marker", hex("c1"), "invalid marker 0xc1"},
        {"1024 levels", hex(nested_arrays(1024)), "depth limit exceeded"},
    };
    for (const auto& c : cases) {
        const auto decoded = msg::decode(c.input);
        if (const auto* expected = std::get_if<msg::Msg>(&c.expected)) {
            // A failed ASSERT ends the whole test, since the next line dereferences the message.
            // What is streamed after it is evaluated only on failure, so error() is read only when
            // there is one; the other branch relies on the same for *decoded.
            ASSERT_TRUE(decoded) << c.name << ": " << decoded.error();
            EXPECT_EQ(*decoded, *expected) << c.name;
        } else {
            ASSERT_FALSE(decoded) << c.name << ": " << msg::debug_text(*decoded);
            EXPECT_EQ(decoded.error(), std::get<std::string>(c.expected)) << c.name;
        }
    }
}

TEST(WampDecode, DictionariesTakeTheFirstArgVariantThatFits) {
    const auto decoded =
        msg::decode(bytes(mp::Array{u(2), u(1),
                                    mp::Map{{s("int"), u(30000)},
                                            {s("signed"), mp::Int{3}},
                                            {s("text"), s("exact")},
                                            {s("bin"), mp::Bin{{'u', 'r', 'i'}}},
                                            {mp::Bin{{'k'}}, true},
                                            {s("nil"), mp::Nil{}},
                                            {s("list"), mp::Array{u(1), s("a")}},
                                            {s("twice"), u(1)},
                                            {s("twice"), u(2)}}}));
    ASSERT_TRUE(decoded) << decoded.error();
    // A non-negative integer becomes a WampId whether it was sent signed or unsigned. The bytes of
    // a bin become a Uri as a value and plain text as a key, nil is the empty Arg, and of two
    // equal keys the later value wins, so "twice" is 2.
    const Dict expected{{"int", Arg(WampId{30000})},
                        {"signed", Arg(WampId{3})},
                        {"text", Arg(common::arg::Uri{"exact"})},
                        {"bin", Arg(common::arg::Uri{"uri"})},
                        {"k", Arg(true)},
                        {"nil", Arg()},
                        {"list", Arg(common::List{Arg(WampId{1}), Arg(common::arg::Uri{"a"})})},
                        {"twice", Arg(WampId{2})}};
    EXPECT_EQ(std::get<msg::Welcome>(*decoded).details, expected);
}

TEST(WampDecode, DepthLimitCountsTheFrameItself) {
    // The frame's array and the args array are two of the 1023 levels.
    const std::string frame_head =
        "94"
        "32"
        "07"
        "80";
    // The frame's array and the 1022 in the place of args make 1023, the deepest accepted. One
    // more makes 1024 and fails, like the 1024 bare arrays in the table above.
    EXPECT_TRUE(msg::decode(hex(frame_head + nested_arrays(1022))));
    EXPECT_EQ(msg::decode(hex(frame_head + nested_arrays(1023))).error(), "depth limit exceeded");
}

TEST(WampParseArgs1, ReadsTheFirstArgumentAsTheTypeAsked) {
    namespace amp0 = velmarin_wallet::amp0;
    EXPECT_EQ(amp0::parse_args1<bool>({}).error().what(), "protocol error: empty arguments");
    // Arguments after the first are ignored, whatever their type.
    EXPECT_EQ(amp0::parse_args1<bool>({true, s("x")}), true);
    // The decoder's own text is kept and prefixed with the type asked for, so the message tells
    // both what was wanted and what came.
    EXPECT_EQ(
        amp0::parse_args1<bool>({s("x")}).error().what(),
        "protocol error: parsing bool failed: invalid type: string \"x\", expected a boolean");
    EXPECT_EQ(amp0::parse_args1<std::string>({s("challenge"), u(1)}), "challenge");
    // A bin is accepted as a string, as it is in the dictionaries of a message.
    EXPECT_EQ(amp0::parse_args1<std::string>({mp::Bin{{'i', 'd'}}}), "id");
    EXPECT_EQ(
        amp0::parse_args1<std::string>({u(5)}).error().what(),
        "protocol error: parsing std::string failed: invalid type: integer `5`, expected a string");
    EXPECT_EQ(
        amp0::parse_args1<std::string>({false}).error().what(),
        "protocol error: parsing std::string failed: invalid type: boolean `false`, expected a "
        "string");
}

TEST(WampWatchOnlyArgs, EncodesAsAMapOfThreeTextsInOrder) {
    namespace amp0 = velmarin_wallet::amp0;
    // Only the name and the password are given, yet three entries are written: minimal goes out as
    // the text "true", a4 and four letters, not as the msgpack boolean c3.
    const amp0::WatchOnlyLoginArgs args{"vlmr_user", base::Secret<std::string>("pass")};
    // The order is username, password, minimal, which is not alphabetical. Each marker before a
    // text carries its length, such as a9 for the nine bytes of "vlmr_user", so changing a text
    // here means changing its marker too.
    EXPECT_EQ(base::to_hex(mp::encode(mp::to_value(args))),
              "83"
              "a8" +
                  hex_of("username") + "a9" + hex_of("vlmr_user") + "a8" + hex_of("password") +
                  "a4" + hex_of("pass") + "a7" + hex_of("minimal") + "a4" + hex_of("true"));
}

}  // namespace
