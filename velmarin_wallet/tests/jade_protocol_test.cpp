/*
 * Checks the exact CBOR bytes that Jade requests produce and the way replies, error texts and PIN
 * relay messages are read back. Request tests build the expected bytes with the small writer below
 * and compare them with what the request's params encode to, so key order, map size and omitted
 * fields all count. Reply tests go the other way: they assemble CBOR values by hand, pass them to
 * the decoder obtained from the matching request, and check the decoded record or the full error
 * text. The debug tests look for secret bytes in printed requests and replies. The last group
 * covers the authentication answer, the choice of URL and the conversion between CBOR and JSON.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/src/hex.h"
#include "platform/codec/src/cbor/decode.h"
#include "platform/codec/src/cbor/encode.h"
#include "velmarin_wallet/src/jade/codec.h"
#include "velmarin_wallet/src/jade/json_bridge.h"
#include "velmarin_wallet/src/jade/protocol.h"

namespace velmarin_wallet::jade::protocol {
namespace {

namespace cbor = ::codec::cbor;
using base::Bytes;

// A small CBOR writer of its own, so that the expected bytes do not come from the code under
// test: heads in their shortest form, and the few item kinds the requests use.
Bytes head(std::uint8_t major, std::uint64_t n) {
    // The major type fills the top three bits of the first byte, so major 5 (map) gives 0xa0 and
    // major 3 (text) gives 0x60.
    const auto m = static_cast<std::uint8_t>(major << 5);
    // A count below 24 sits in the low five bits, so a map of two pairs is the single byte 0xa2.
    // Tests below that swap a map's head by skipping one byte depend on this.
    if (n < 24) return {static_cast<std::uint8_t>(m | n)};
    Bytes out;
    // Larger numbers take the smallest of 1, 2, 4 or 8 following bytes, announced by 24 to 27 in
    // the low bits. For 300 the width is 2, so an unsigned head reads 19 01 2c.
    int width = n <= 0xff ? 1 : n <= 0xffff ? 2 : n <= 0xffffffffULL ? 4 : 8;
    out.push_back(static_cast<std::uint8_t>(m | (width == 1   ? 24
                                                 : width == 2 ? 25
                                                 : width == 4 ? 26
                                                              : 27)));
    // CBOR arguments are big-endian, so the loop starts with the highest byte of the chosen width.
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    return out;
}
// Joins byte strings from left to right. The comma fold fixes that order, which the expected maps
// need because their keys are compared by position.
template <class... P>
Bytes cat(const P&... parts) {
    Bytes out;
    (out.insert(out.end(), parts.begin(), parts.end()), ...);
    return out;
}
// Text string: the head carries the length in bytes, so "id" becomes 62 69 64.
Bytes t(std::string_view s) {
    return cat(head(3, s.size()), Bytes(s.begin(), s.end()));
}
Bytes u(std::uint64_t n) {
    return head(0, n);
}
// Byte string. Empty input still gives a head, 0x40, which is how an empty but present field shows
// up in the expected bytes.
Bytes b(const Bytes& bytes) {
    return cat(head(2, bytes.size()), bytes);
}
// Writes a map's head alone. The argument counts pairs, not items, so m(2) must be followed by two
// keys and two values; nothing here checks that the caller supplies them.
Bytes m(std::size_t n) {
    return head(5, n);
}
// Writes an array's head alone; the caller appends exactly that many items. An empty array is the
// one byte 0x80.
Bytes a(std::size_t n) {
    return head(4, n);
}
// CBOR puts false, true and null under major type 7 as simple values 20, 21 and 22, so true is
// 0xe0 | 21 = 0xf5.
const Bytes kTrue{0xf5};
const Bytes kFalse{0xf4};
const Bytes kNull{0xf6};
// A derivation path is an array of unsigned integers. A hardened index is above 0xffff and so
// takes five bytes: 48 hardened is 1a 80 00 00 30.
Bytes path(const std::vector<std::uint32_t>& p) {
    Bytes out = a(p.size());
    for (auto x : p) out = cat(out, u(x));
    return out;
}

// The params of `request` as bytes (empty when it has none).
Bytes params_bytes(const Request& request) {
    // The result has two layers: the outer one says whether building the params succeeded, the
    // inner one whether the method has any. A failure is recorded as a test failure and then also
    // yields empty bytes, so the caller's comparison still runs.
    auto params = request.params();
    EXPECT_TRUE(params.has_value());
    if (!params || !*params) return {};
    return cbor::encode(**params);
}

// Parentheses select the count-and-value constructor; braces would give a list of two bytes
// instead of n copies of v.
Bytes filled(std::size_t n, std::uint8_t v) {
    return Bytes(n, v);
}

// The top bit of a BIP 32 child number marks hardened derivation, so kH | 84 stands for 84'.
constexpr std::uint32_t kH = 0x80000000;
// It has to parse as a real extended key, because signers are built from it and reply rows that
// expect success send it back.
constexpr std::string_view kXpub =
    "xpub661MyMwAqRbcFtXgS5sYJABqqG9YLmC4Q1Rdap9gSE8NqtwybGhePY2gZ29ESFjqJoCu1Rupje8YtGqsefD265TMg7"
    "usUDFdp6W1EGMcet8";

// Pins the outer frame: id, then method, then params. A request without params must send a map of
// two pairs, not a third key with a null or empty value.
TEST(JadeFraming, FirstPingIsTheEighteenBytesAndRequestsWithoutParamsHaveTwoKeys) {
    // The literal below breaks down as a2 for the map, 3 bytes for "id", 2 for "1", 7 for "method"
    // and 5 for "ping", which makes 18. Being spelled out in hex, it also does not depend on the
    // writer above.
    auto ping = codec::encode_request("1", "ping", Request{Request::Ping{}}.params().value());
    ASSERT_TRUE(ping);
    EXPECT_EQ(base::to_hex(*ping), "a26269646131666d6574686f646470696e67");
    for (const Request& r :
         {Request{Request::Ping{}}, Request{Request::Logout{}}, Request{Request::GetVersionInfo{}},
          Request{Request::GetRegisteredMultisigs{}}}) {
        auto bytes = codec::encode_request("7", r.method(), r.params().value());
        ASSERT_TRUE(bytes);
        EXPECT_EQ(*bytes, cat(m(2), t("id"), t("7"), t("method"), t(r.method()))) << r.method();
    }
    // With params the map grows to three pairs and the params come last, as a nested map. The
    // epoch needs a four-byte argument.
    auto with = codec::encode_request("12", "set_epoch",
                                      Request{SetEpochParams{1700000000}}.params().value());
    EXPECT_EQ(*with, cat(m(3), t("id"), t("12"), t("method"), t("set_epoch"), t("params"), m(1),
                         t("epoch"), u(1700000000)));
}

// Each row gives a request and the params map it must encode to. Since the head holds the number
// of pairs, an absent optional field must both vanish from the body and lower the count: a Green
// address has four pairs without recovery data and six with the recovery key and the block count.
TEST(JadeRequests, ParamsMapsKeepTheirKeysInOrderAndLeaveOutAbsentFields) {
    const Bytes commitment = filled(32, 0xcc);
    // The signer's last path is left empty on purpose: it must still be sent, as an empty array,
    // unlike an absent optional, whose key disappears.
    const MultisigSigner signer{bitcoin::Fingerprint(std::array<std::uint8_t, 4>{1, 2, 3, 4}),
                                {kH | 48, kH | 1},
                                bitcoin::Xpub::parse(kXpub).value(),
                                {}};
    const Bytes signer_bytes = cat(m(4), t("fingerprint"), b({1, 2, 3, 4}), t("derivation"),
                                   path({kH | 48, kH | 1}), t("xpub"), t(kXpub), t("path"), a(0));
    // The same signer is listed twice and both copies must appear in the output, so the encoder
    // may not merge equal signers.
    MultisigDescriptor descriptor{"wsh(multi(k))", false, 2, std::nullopt, {signer, signer}};
    // Differs from the first descriptor by the blinding key alone. That key belongs between
    // threshold and signers and raises the descriptor map from four pairs to five.
    MultisigDescriptor blinded = descriptor;
    blinded.master_blinding_key = filled(32, 0x77);
    // The bare tx_input row shows that the two commitments are always written: default params
    // still give two pairs whose values are empty byte strings.
    struct Case {
        std::string name;
        Request request;
        Bytes expected;
    } cases[] = {
        {"green address without recovery",
         GetReceiveAddressParams{JadeNetwork::Liquid, address_kind::Green{1, 0, 7, {}, {}}},
         cat(m(4), t("network"), t("liquid"), t("subaccount"), u(1), t("branch"), u(0),
             t("pointer"), u(7))},
        {"green address with recovery",
         GetReceiveAddressParams{JadeNetwork::LiquidTestnet,
                                 address_kind::Green{1, 1, 300, "tpubX", 65535}},
         cat(m(6), t("network"), t("testnet-liquid"), t("subaccount"), u(1), t("branch"), u(1),
             t("pointer"), u(300), t("recovery_xpub"), t("tpubX"), t("csv_blocks"), u(65535))},
        {"single address",
         GetReceiveAddressParams{JadeNetwork::Bitcoin,
                                 address_kind::Single{Variant::ShWpkh, {kH | 49, kH, kH, 0, 5}}},
         cat(m(3), t("network"), t("mainnet"), t("variant"), t("sh(wpkh(k))"), t("path"),
             path({kH | 49, kH, kH, 0, 5}))},
        {"sign_message plain", SignMessageParams{"hello", {kH | 44, 1}, std::nullopt},
         cat(m(2), t("message"), t("hello"), t("path"), path({kH | 44, 1}))},
        {"sign_message anti-exfil", SignMessageParams{"hello", {1}, commitment},
         cat(m(3), t("message"), t("hello"), t("path"), path({1}), t("ae_host_commitment"),
             b(commitment))},
        {"debug_set_mnemonic", DebugSetMnemonicParams{"abandon about", std::nullopt, true},
         cat(m(2), t("mnemonic"), t("abandon about"), t("temporary_wallet"), kTrue)},
        {"blinding factor", GetBlindingFactorParams{filled(32, 1), 3, BlindingFactorType::Value},
         cat(m(3), t("hash_prevouts"), b(filled(32, 1)), t("output_index"), u(3), t("type"),
             t("VALUE"))},
        {"tx_input bare", TxInputParams{},
         cat(m(2), t("value_commitment"), b({}), t("ae_host_commitment"), b({}))},
        {"register_multisig without key",
         RegisterMultisigParams{JadeNetwork::LiquidRegtest, "amp2_0011", descriptor},
         cat(m(3), t("network"), t("localtest-liquid"), t("multisig_name"), t("amp2_0011"),
             t("descriptor"), m(4), t("variant"), t("wsh(multi(k))"), t("sorted"), kFalse,
             t("threshold"), u(2), t("signers"), a(2), signer_bytes, signer_bytes)},
        {"register_multisig with key",
         RegisterMultisigParams{JadeNetwork::Liquid, "amp2_0011", blinded},
         cat(m(3), t("network"), t("liquid"), t("multisig_name"), t("amp2_0011"), t("descriptor"),
             m(5), t("variant"), t("wsh(multi(k))"), t("sorted"), kFalse, t("threshold"), u(2),
             t("master_blinding_key"), b(filled(32, 0x77)), t("signers"), a(2), signer_bytes,
             signer_bytes)},
        {"get_registered_multisig", GetRegisteredMultisigParams{"amp2_0011"},
         cat(m(1), t("multisig_name"), t("amp2_0011"))},
    };
    // Both sides are compared as hex so that a mismatch prints as readable text, with the row's
    // name to find it by.
    for (const auto& c : cases) {
        EXPECT_EQ(base::to_hex(params_bytes(c.request)), base::to_hex(c.expected)) << c.name;
    }
}

// The counterpart of the bare input: with each optional set, all the keys must appear, and in this
// order.
TEST(JadeRequests, TxInputWithEveryFieldHasFourteenKeysInOrder) {
    const auto id = JadeAssetId(std::array<std::uint8_t, 32>{9});
    // The initialiser is positional and follows the same order as the keys below. Most values
    // differ in fill byte or length, so two swapped fields would change the encoded bytes.
    TxInputParams full{true,        {0x51},        filled(33, 8), Path{kH | 84, 0},
                       1,           filled(32, 2), {0x00, 0x14},  filled(33, 0x0a),
                       id,          5000,          filled(32, 3), filled(32, 4),
                       Bytes{0xab}, Bytes{0xcd}};
    const Bytes expected = cat(
        m(14), t("is_witness"), kTrue, t("script"), b({0x51}), t("value_commitment"),
        b(filled(33, 8)), t("path"), path({kH | 84, 0}), t("sighash"), u(1),
        t("ae_host_commitment"), b(filled(32, 2)), t("scriptpubkey"), b({0x00, 0x14}),
        t("asset_generator"), b(filled(33, 0x0a)), t("asset_id"), b(Bytes(id.begin(), id.end())),
        t("value"), u(5000), t("abf"), b(filled(32, 3)), t("vbf"), b(filled(32, 4)),
        t("asset_blind_proof"), b({0xab}), t("value_blind_proof"), b({0xcd}));
    EXPECT_EQ(base::to_hex(params_bytes(Request{full})), base::to_hex(expected));
}

// Outputs are matched by position, so one without a commitment or without change data is sent as
// null. Dropping it would shift the entries after it onto the wrong outputs.
TEST(JadeRequests, SignLiquidTxHasSevenOrEightKeysAndNullsForOutputsWithoutEntries) {
    const auto asset = JadeAssetId(std::array<std::uint8_t, 32>{0x25});
    // The four trailing empty values are abf, vbf and the two blind proofs. Left unset they add no
    // keys, so this commitment has five pairs.
    TrustedCommitment plain{
        asset, 1000, filled(33, 0x0a), filled(33, 0x08), filled(33, 0x02), {}, {}, {}, {}};
    TrustedCommitment full = plain;
    full.abf = filled(32, 0xa1);
    full.vbf = filled(32, 0xb1);
    full.asset_blind_proof = Bytes{0x01};
    full.value_blind_proof = Bytes{0x02};
    const Bytes plain_bytes =
        cat(m(5), t("asset_id"), b(Bytes(asset.begin(), asset.end())), t("value"), u(1000),
            t("asset_generator"), b(filled(33, 0x0a)), t("value_commitment"), b(filled(33, 8)),
            t("blinding_key"), b(filled(33, 2)));
    // Reuses the five encoded pairs by skipping their one-byte head 0xa5 and putting 0xa9 in
    // front, then appends the four optional pairs. This works because both counts are below 24.
    const Bytes full_bytes = cat(m(9), Bytes(plain_bytes.begin() + 1, plain_bytes.end()), t("abf"),
                                 b(filled(32, 0xa1)), t("vbf"), b(filled(32, 0xb1)),
                                 t("asset_blind_proof"), b({1}), t("value_blind_proof"), b({2}));
    // Both lists have three entries ending in an empty one. The two change entries cover both
    // address forms: Green sends path and is_change, while Single adds its variant in front.
    SignLiquidTxParams params{
        JadeNetwork::Liquid,
        {0x02, 0x00},
        2,
        true,
        {plain, full, std::nullopt},
        {ChangeOutput{change_address::Green{{1, 2}}, true},
         ChangeOutput{change_address::Single{Variant::Wpkh, {kH | 84, 1}}, true}, std::nullopt},
        {},
        std::nullopt};
    // Without additional_info there are seven pairs. The asset_info array is sent even when empty,
    // and as the last pair it leaves a final byte 0x80, which the longer case below cuts off.
    const Bytes seven =
        cat(m(7), t("network"), t("liquid"), t("txn"), b({2, 0}), t("num_inputs"), u(2),
            t("use_ae_signatures"), kTrue, t("trusted_commitments"), a(3), plain_bytes, full_bytes,
            kNull, t("change"), a(3), m(2), t("path"), path({1, 2}), t("is_change"), kTrue, m(3),
            t("variant"), t("wpkh(k)"), t("path"), path({kH | 84, 1}), t("is_change"), kTrue, kNull,
            t("asset_info"), a(0));
    EXPECT_EQ(base::to_hex(params_bytes(Request{params})), base::to_hex(seven));

    // Setting this optional adds the eighth key, after asset_info.
    params.additional_info = AdditionalInfo{TxType::Swap, true, {AssetSummary{asset, 5}}, {}};
    // Here the asset id is hex text, whereas the commitments and the wallet summaries carry the
    // same id as a 32-byte string.
    params.asset_info = {AssetInfo{"25" + std::string(62, '0'), cbor::Map{}, Prevout{"ab", 1}}};
    // Built from the shorter encoding: the first byte (the seven-pair head) and the last byte (the
    // empty asset_info array) are dropped, then replaced by an eight-pair head and an array of one
    // entry.
    const Bytes eight = cat(
        m(8), Bytes(seven.begin() + 1, seven.end() - 1), a(1), m(3), t("asset_id"),
        t("25" + std::string(62, '0')), t("contract"), m(0), t("issuance_prevout"), m(2), t("txid"),
        t("ab"), t("vout"), u(1), t("additional_info"), m(4), t("tx_type"), t("swap"),
        t("is_partial"), kTrue, t("wallet_input_summary"), a(1), m(2), t("asset_id"),
        b(Bytes(asset.begin(), asset.end())), t("satoshi"), u(5), t("wallet_output_summary"), a(0));
    EXPECT_EQ(base::to_hex(params_bytes(Request{params})), base::to_hex(eight));
}

// A generic request is a pass-through in both directions: the caller's method and value go out as
// given, and the decoder returns the reply value without interpreting it.
TEST(JadeRequests, GenericSendsItsMethodAndValueUnchanged) {
    // A tag around a negative integer and a float would expose a conversion that drops tags or
    // changes number types.
    const cbor::Value value = cbor::Tag(55, cbor::Array{cbor::integer(-5), cbor::Float{1.5}});
    Request r{Request::Generic{"pin", value}};
    EXPECT_EQ(r.method(), "pin");
    EXPECT_EQ(r.params().value(), std::optional<cbor::Value>(value));
    auto decoded = r.decoder()(value);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::get<Response::Generic>(decoded->kind).value, value);
}

// Jade's asset id is the internal one with its 32 bytes reversed. With bytes 0 to 31 as input,
// jade.bytes[0] must be 31 and jade.bytes[31] must be 0.
TEST(JadeAssetIdTest, ReversesTheInternalOrderBothWays) {
    elements::AssetId internal;
    for (std::size_t i = 0; i < 32; ++i) internal.bytes[i] = static_cast<std::uint8_t>(i);
    const auto jade = JadeAssetId::from(internal);
    for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(jade.bytes[i], 31 - i);
    EXPECT_EQ(jade.to_internal(), internal);
    // The reversed order is also the order in which the internal id prints itself, so plain hex of
    // the Jade bytes equals the usual text form.
    EXPECT_EQ(base::to_hex(jade.span()), internal.to_string());
}

// Secrets are filled with one repeated byte, so any leak would show as a recognisable run of hex.
// Fields that may be printed are checked for presence too, so that a debug text which printed
// nothing could not pass.
TEST(JadeDebugTexts, HideSecretsAndShowOnlyWhatIsSafe) {
    const Bytes key(32, 0x5a);
    const std::string key_hex = base::to_hex(key);
    MultisigDescriptor descriptor{"wsh(multi(k))", false, 2, key, {}};
    const auto multisig =
        Request{RegisterMultisigParams{JadeNetwork::Liquid, "amp2_x", descriptor}};
    EXPECT_EQ(multisig.debug().find(key_hex), std::string::npos) << multisig.debug();
    // The absence of the key alone would also hold if the field were skipped; the marker proves
    // that it is printed as present but redacted.
    EXPECT_NE(multisig.debug().find("master_blinding_key: Some(<redacted>)"), std::string::npos);

    TrustedCommitment tc{JadeAssetId{}, 1, {}, {}, {}, Bytes(32, 0xa7), Bytes(32, 0xb7), {}, {}};
    SignLiquidTxParams sign{JadeNetwork::Liquid, {}, 0, true, {tc}, {std::nullopt}, {}, {}};
    const auto text = Request{sign}.debug();
    EXPECT_EQ(text.find(base::to_hex(Bytes(32, 0xa7))), std::string::npos) << text;
    EXPECT_EQ(text.find(base::to_hex(Bytes(32, 0xb7))), std::string::npos) << text;
    EXPECT_NE(text.find("abf: Some(<redacted>), vbf: Some(<redacted>)"), std::string::npos);

    const auto entropy = Request{AddEntropyParams{Bytes(32, 0xe1)}}.debug();
    EXPECT_EQ(entropy, "AddEntropy(AddEntropyParams { entropy: <redacted> })");
    // Neither the words nor the passphrase may appear, so both are given texts that can be
    // searched for.
    const auto mnemonic =
        Request{DebugSetMnemonicParams{"abandon ability", "secret", false}}.debug();
    EXPECT_EQ(mnemonic.find("abandon"), std::string::npos);
    EXPECT_EQ(mnemonic.find("secret"), std::string::npos);
    // A PSBT is represented by its length. The length 70 happens to print like one content byte
    // 0x70, so the check below searches for two such bytes in a row.
    const auto psbt = Request{SignPsbtParams{JadeNetwork::Bitcoin, Bytes(70, 0x70), {}}}.debug();
    EXPECT_NE(psbt.find("psbt_len: 70"), std::string::npos) << psbt;
    EXPECT_EQ(psbt.find("7070"), std::string::npos);
    // For an input, the script is printed in hex while the two blinding factors shrink to one flag
    // saying that they are set.
    TxInputParams input;
    input.abf = Bytes(32, 0xa9);
    input.vbf = Bytes(32, 0xb9);
    input.script_code = {0x51};
    const auto in_text = Request{input}.debug();
    EXPECT_NE(in_text.find("script_code: 51"), std::string::npos) << in_text;
    EXPECT_NE(in_text.find("blinding_factors: true"), std::string::npos) << in_text;
    EXPECT_EQ(in_text.find("a9a9"), std::string::npos);
    EXPECT_EQ(in_text.find("b9b9"), std::string::npos);
    EXPECT_EQ(Request{Request::Ping{}}.debug(), "Ping");

    // The replies that carry secrets.
    const auto bytes_reply = [](const Request& r, Bytes bytes) {
        // Runs the request's own decoder on a byte string and prints the decoded reply, so both
        // the choice of reply kind and its debug text are covered.
        return r.decoder()(cbor::bytes(std::move(bytes))).value().debug();
    };
    // The key must be 32 bytes here: the decoder refuses other lengths, as the 31-byte row further
    // down shows, and value() would then fail.
    const auto mbk = bytes_reply(Request{GetMasterBlindingKeyParams{true}}, key);
    EXPECT_EQ(mbk, "MasterBlindingKey(<redacted>)");
    EXPECT_EQ(bytes_reply(Request{GetBlindingFactorParams{}}, key), "BlindingFactor(<redacted>)");
    EXPECT_EQ(bytes_reply(Request{GetSharedNonceParams{}}, key), "SharedNonce(<redacted>)");
    // The reply mixes secret factors with public commitments. The factors must not show in the
    // text, but the generator must still print as hex.
    cbor::Map commitments{{cbor::text("asset_id"), cbor::bytes(Bytes(32, 1))},
                          {cbor::text("value"), cbor::Unsigned{5}},
                          {cbor::text("abf"), cbor::bytes(Bytes(32, 0xa3))},
                          {cbor::text("vbf"), cbor::bytes(Bytes(32, 0xb3))},
                          {cbor::text("asset_generator"), cbor::bytes({0x0a})},
                          {cbor::text("value_commitment"), cbor::bytes({0x08})}};
    const auto c = Request{GetCommitmentsParams{}}.decoder()(commitments).value().debug();
    EXPECT_EQ(c.find("a3a3"), std::string::npos) << c;
    EXPECT_EQ(c.find("b3b3"), std::string::npos) << c;
    EXPECT_NE(c.find("asset_generator: 0a"), std::string::npos) << c;
    // The key of a registered multisig sits two maps deep, and it must stay hidden there as well.
    cbor::Map registered{
        {cbor::text("m"), cbor::Map{{cbor::text("variant"), cbor::text("wsh(multi(k))")},
                                    {cbor::text("sorted"), false},
                                    {cbor::text("threshold"), cbor::Unsigned{2}},
                                    {cbor::text("num_signers"), cbor::Unsigned{2}},
                                    {cbor::text("master_blinding_key"), cbor::bytes(key)}}}};
    const auto r = Request{Request::GetRegisteredMultisigs{}}.decoder()(registered).value().debug();
    EXPECT_EQ(r.find(key_hex), std::string::npos) << r;
}

// These texts are compared in full, so a change of wording or of the number's format fails here.
TEST(JadeErrors, DisplayTexts) {
    EXPECT_EQ(Error(error::Jade{-32000, "x"}).what(), "Jade error -32000: x");
    EXPECT_EQ(Error::protocol("bad").what(), "protocol error: bad");
    EXPECT_EQ(Error(error::Timeout{}).what(), "request timeout");
    EXPECT_EQ(Error(error::Disconnected{}).what(), "device not open");
}

// ---- Replies.

cbor::Value entries(std::vector<std::pair<std::string, cbor::Value>> list) {
    cbor::Map out;
    for (auto& [k, v] : list) out.emplace_back(cbor::text(k), std::move(v));
    return out;
}

// Gives a valid version reply, minus the keys in drop, plus the pairs in extra. To replace a
// default, name it in both lists; naming it only in extra sends the key twice, which is how the
// duplicate-key row is made.
cbor::Value version_info(std::vector<std::pair<std::string, cbor::Value>> extra = {},
                         std::vector<std::string> drop = {}) {
    std::vector<std::pair<std::string, cbor::Value>> list{{"JADE_VERSION", cbor::text("1.0.36")},
                                                          {"JADE_STATE", cbor::text("READY")},
                                                          {"JADE_NETWORKS", cbor::text("ALL")},
                                                          {"JADE_HAS_PIN", true}};
    // Dropping comes before appending, so a replacement that bears a dropped name is kept.
    std::erase_if(list, [&](const auto& e) {
        return std::find(drop.begin(), drop.end(), e.first) != drop.end();
    });
    for (auto& e : extra) list.push_back(std::move(e));
    return entries(std::move(list));
}

// Reduces a decode to one string, "ok" or the error text, so that accepted and refused replies can
// share a table.
std::string decode_error(const Request& request, cbor::Value value) {
    auto r = request.decoder()(std::move(value));
    if (r) return "ok";
    return r.error().what();
}

// Covers the envelope around a reply, before any method-specific decoding. Keys are
// case-sensitive: an "ID" entry is passed over, and what gets reported is the missing "id".
TEST(JadeReplies, RawResponseFrames) {
    auto frame = RawResponse::from_value(entries({{"id", cbor::text("7")}, {"result", true}}));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->id, "7");
    EXPECT_EQ(frame->result, std::optional<cbor::Value>(true));
    // Fields that the frame did not contain stay unset instead of taking a default such as zero.
    EXPECT_FALSE(frame->error || frame->seqnum || frame->seqlen);
    // Each value breaks one rule of the frame; the error names the type found and the type
    // expected, or the field concerned.
    struct Case {
        cbor::Value value;
        std::string error;
    } cases[] = {
        {cbor::Array{}, "invalid type: sequence, expected map"},
        {entries({{"id", cbor::Unsigned{7}}}), "invalid type: integer `7`, expected a string"},
        {entries({{"ID", cbor::text("7")}}), "missing field `id`"},
        {entries({{"id", cbor::text("1")}, {"id", cbor::text("2")}}), "duplicate field `id`"},
        {entries({{"id", cbor::text("1")}, {"seqnum", cbor::integer(-1)}}),
         "invalid type: integer `-1`, expected u64"},
    };
    for (const auto& c : cases) {
        auto r = RawResponse::from_value(c.value);
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error(), c.error);
    }
    // An explicit null error counts as no error, so a successful frame may carry the key.
    auto null_error =
        RawResponse::from_value(entries({{"id", cbor::text("3")}, {"error", cbor::Null{}}}));
    ASSERT_TRUE(null_error);
    EXPECT_FALSE(null_error->error);
    // Tags are looked through at each level here: around the frame, around the id and around the
    // number. Tag 2 is CBOR's unsigned bignum, so the bytes 00 03 read as 3.
    auto tagged = RawResponse::from_value(
        cbor::Tag(24, entries({{"id", cbor::Tag(1, cbor::text("9"))},
                               {"seqlen", cbor::Tag(2, cbor::bytes({0, 3}))}})));
    ASSERT_TRUE(tagged);
    EXPECT_EQ(tagged->id, "9");
    EXPECT_EQ(tagged->seqlen, std::optional<std::uint64_t>(3));
}

// Fixes how strict each decoder is. Numbers are limited by their target type, so a ping reply of
// 255 passes and 256 does not. A boolean is accepted through a tag, while signature and
// sign_message results are matched on the bare value and refuse a tagged one, quoting it in the
// error.
TEST(JadeReplies, ResultDecodersAcceptTheirShapesAndNameWhatIsWrong) {
    // One request per decoder; the rows refer to these objects, and default params are enough
    // because only the reply varies between rows.
    const Request version{Request::GetVersionInfo{}};
    const Request ping{Request::Ping{}};
    const Request logout{Request::Logout{}};
    const Request sign_message{SignMessageParams{}};
    const Request signature{GetSignatureParams{}};
    const Request tx_input{TxInputParams{}};
    const Request mbk{GetMasterBlindingKeyParams{}};
    const Request commitments{GetCommitmentsParams{}};
    const Request registered{Request::GetRegisteredMultisigs{}};
    const Request details{GetRegisteredMultisigParams{}};
    const Request xpub{GetXpubParams{}};
    // Errors inside a record begin with the record's full type name, so renaming or moving that
    // type changes the texts expected here.
    const std::string vi = "parsing velmarin_wallet::jade::protocol::VersionInfo failed: ";
    // The asset id is the one part that differs between rows, so the error expected in each
    // concerns its size or its type.
    const auto commitments_map = [](cbor::Value asset) {
        return entries({{"asset_id", std::move(asset)},
                        {"value", cbor::Unsigned{1}},
                        {"abf", cbor::bytes({})},
                        {"vbf", cbor::bytes({})},
                        {"asset_generator", cbor::bytes({})},
                        {"value_commitment", cbor::bytes({})}});
    };
    // Varies the blinding key alone. A null in its place is an error for the list of registered
    // multisigs, whereas the details reply may leave the key out.
    const auto multisig = [](cbor::Value key) {
        return entries({{"variant", cbor::text("wsh(multi(k))")},
                        {"sorted", false},
                        {"threshold", cbor::Unsigned{1}},
                        {"num_signers", cbor::Unsigned{2}},
                        {"master_blinding_key", std::move(key)}});
    };
    // Varies the fingerprint alone, which must be exactly four bytes; the extended key is a valid
    // one so that the four-byte row can succeed.
    const auto signer = [](cbor::Value fingerprint) {
        return entries({{"fingerprint", std::move(fingerprint)},
                        {"derivation", cbor::Array{}},
                        {"xpub", cbor::text(std::string(kXpub))},
                        {"path", cbor::Array{}}});
    };
    const auto details_map = [](cbor::Value descriptor) {
        return entries({{"multisig_name", cbor::text("n")}, {"descriptor", std::move(descriptor)}});
    };
    // The state rows show two accepted spellings: the plain text "READY", or a map from "READY" to
    // null. A map to anything other than null, such as 1, is refused, and so is an array.
    struct Case {
        std::string name;
        const Request& request;
        cbor::Value value;
        std::string expected;  // "ok" or the error text
    } cases[] = {
        {"version info", version, version_info(), "ok"},
        {"lower-case key", version,
         version_info({{"jade_version", cbor::text("1")}}, {"JADE_VERSION"}),
         "protocol error: " + vi + "missing field `JADE_VERSION`"},
        {"no pin flag", version, version_info({}, {"JADE_HAS_PIN"}),
         "protocol error: " + vi + "missing field `JADE_HAS_PIN`"},
        {"null efusemac", version, version_info({{"EFUSEMAC", cbor::Null{}}}), "ok"},
        {"state as unit map", version,
         version_info({{"JADE_STATE", entries({{"READY", cbor::Null{}}})}}, {"JADE_STATE"}), "ok"},
        {"unknown state", version,
         version_info({{"JADE_STATE", cbor::text("BUSY")}}, {"JADE_STATE"}),
         "protocol error: " + vi +
             "unknown variant `BUSY`, expected one of `UNINIT`, `UNSAVED`, `LOCKED`, `READY`, "
             "`TEMP`"},
        {"state map to 1", version,
         version_info({{"JADE_STATE", entries({{"READY", cbor::Unsigned{1}}})}}, {"JADE_STATE"}),
         "protocol error: " + vi + "invalid type: integer `1`, expected unit"},
        {"state array", version, version_info({{"JADE_STATE", cbor::Array{}}}, {"JADE_STATE"}),
         "protocol error: " + vi + "invalid type: sequence, expected map"},
        {"battery 300", version, version_info({{"BATTERY_STATUS", cbor::Unsigned{300}}}),
         "protocol error: " + vi + "invalid type: integer `300`, expected u8"},
        {"ota chunk 4096", version, version_info({{"JADE_OTA_MAX_CHUNK", cbor::Unsigned{4096}}}),
         "ok"},
        {"duplicate key", version, version_info({{"JADE_HAS_PIN", false}}),
         "protocol error: " + vi + "duplicate field `JADE_HAS_PIN`"},
        {"ping 255", ping, cbor::Unsigned{255}, "ok"},
        {"ping 256", ping, cbor::Unsigned{256},
         "protocol error: parsing u8 failed: invalid type: integer `256`, expected u8"},
        {"ping bignum", ping, cbor::Tag(2, cbor::bytes({0x00, 0x07})), "ok"},
        {"boolean refuses null", logout, cbor::Null{},
         "protocol error: parsing bool failed: invalid type: null, expected a boolean"},
        {"boolean through a tag", logout, cbor::Tag(7, true), "ok"},
        {"signature null", signature, cbor::Null{}, "ok"},
        {"signature tagged", signature, cbor::Tag(1, cbor::bytes({1})),
         "protocol error: unexpected get_signature result: 1(h'01')"},
        {"sign_message tagged", sign_message, cbor::Tag(1, cbor::text("x")),
         "protocol error: unexpected sign_message result: 1(\"x\")"},
        {"sign_message int", sign_message, cbor::Unsigned{1},
         "protocol error: unexpected sign_message result: 1"},
        {"tx_input null", tx_input, cbor::Null{}, "ok"},
        {"tx_input text", tx_input, cbor::text("a"),
         "protocol error: unexpected tx_input result: \"a\""},
        {"blinding key 31", mbk, cbor::bytes(Bytes(31, 1)),
         "protocol error: invalid master blinding key size: 31"},
        {"blinding key text", mbk, cbor::text("k"),
         "protocol error: parsing bytes failed: invalid type: string \"k\", expected bytes"},
        {"xpub", xpub, cbor::text(std::string(kXpub)), "ok"},
        {"bad xpub", xpub, cbor::text("xpubX"), "prefix"},
        {"commitments 31", commitments, commitments_map(cbor::bytes(Bytes(31, 0))),
         "protocol error: parsing velmarin_wallet::jade::protocol::Commitments failed: invalid "
         "asset id size: 31"},
        {"commitments text id", commitments, commitments_map(cbor::text("00")),
         "protocol error: parsing velmarin_wallet::jade::protocol::Commitments failed: invalid "
         "type: string \"00\", expected bytes"},
        {"registered empty", registered, cbor::Map{}, "ok"},
        {"registered null key", registered, entries({{"a", multisig(cbor::Null{})}}),
         "protocol error: parsing registered multisigs failed: invalid type: null, expected bytes"},
        {"details without key", details,
         details_map(entries({{"variant", cbor::text("v")},
                              {"sorted", false},
                              {"threshold", cbor::Unsigned{1}},
                              {"signers", cbor::Array{signer(cbor::bytes({1, 2, 3, 4}))}}})),
         "ok"},
        {"details signers map", details,
         details_map(entries({{"variant", cbor::text("v")},
                              {"sorted", false},
                              {"threshold", cbor::Unsigned{1}},
                              {"signers", cbor::Map{}}})),
         "protocol error: parsing velmarin_wallet::jade::protocol::RegisteredMultisigDetails "
         "failed: invalid type: map, expected array"},
        {"fingerprint of 5", details,
         details_map(entries({{"variant", cbor::text("v")},
                              {"sorted", false},
                              {"threshold", cbor::Unsigned{1}},
                              {"signers", cbor::Array{signer(cbor::bytes({1, 2, 3, 4, 5}))}}})),
         "protocol error: parsing velmarin_wallet::jade::protocol::RegisteredMultisigDetails "
         "failed: invalid length 5, expected 4"},
    };
    for (const auto& c : cases) {
        const auto got = decode_error(c.request, c.value);
        // For a bad xpub the end of the message is left open, so that row uses the marker "prefix"
        // and only the beginning of the text is compared.
        if (c.expected == "prefix") {
            EXPECT_TRUE(got.starts_with("protocol error: invalid xpub xpubX: ")) << got;
        } else {
            EXPECT_EQ(got, c.expected) << c.name;
        }
    }
}

TEST(JadeReplies, DecodedRecordsHoldTheirValues) {
    // The unknown key holds an array, yet decoding succeeds: keys the record does not know are
    // ignored whatever their value.
    auto info = Request{Request::GetVersionInfo{}}.decoder()(
        version_info({{"EFUSEMAC", cbor::text("AABB")}, {"UNKNOWN", cbor::Array{}}}));
    ASSERT_TRUE(info);
    const auto& v = std::get<Response::VersionInfo>(info->kind).value;
    EXPECT_EQ(v.jade_state, JadeState::Ready);
    EXPECT_EQ(v.efusemac, std::optional<std::string>("AABB"));
    // The first 46 characters stop just before the final 6 of version 1.0.36, so this covers the
    // layout and the start of the version string.
    EXPECT_EQ(info->debug().substr(0, 46), "VersionInfo(VersionInfo { jade_version: \"1.0.3");
    EXPECT_NE(info->debug().find("jade_state: Ready"), std::string::npos);

    // A name repeated in this map is not an error, unlike a repeated field in a record: the later
    // entry replaces the earlier one, leaving one multisig with variant "2".
    auto twice = Request{Request::GetRegisteredMultisigs{}}.decoder()(
        cbor::Map{{cbor::text("b"), entries({{"variant", cbor::text("1")},
                                             {"sorted", false},
                                             {"threshold", cbor::Unsigned{1}},
                                             {"num_signers", cbor::Unsigned{1}},
                                             {"master_blinding_key", cbor::bytes({})}})},
                  {cbor::text("b"), entries({{"variant", cbor::text("2")},
                                             {"sorted", true},
                                             {"threshold", cbor::Unsigned{1}},
                                             {"num_signers", cbor::Unsigned{1}},
                                             {"master_blinding_key", cbor::bytes({})}})}});
    ASSERT_TRUE(twice);
    const auto& all = std::get<Response::RegisteredMultisigs>(twice->kind).value;
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.at("b").variant, "2");

    // A null signature reply decodes to the transaction form with an empty signature, not to an
    // error or an absent value.
    auto sig = Request{GetSignatureParams{}}.decoder()(cbor::Null{});
    EXPECT_EQ(
        std::get<signature_result::Tx>(std::get<Response::Signature>(sig->kind).value).signature,
        Bytes{});
}

// ---- The PIN relay's pieces.

TEST(JadePinRelay, ReadsTheDevicesAnswer) {
    // A plain boolean means the exchange is finished, with true or false kept as its outcome. A
    // map carrying http_request asks for a relay step instead, and other shapes are refused.
    EXPECT_EQ(AuthUserResult::from_value(true).value(),
              AuthUserResult(auth_user_result::Done{true}));
    EXPECT_EQ(AuthUserResult::from_value(false).value(),
              AuthUserResult(auth_user_result::Done{false}));
    EXPECT_EQ(AuthUserResult::from_value(cbor::Unsigned{1}).error().what(),
              "protocol error: unexpected auth_user result: 1");
    // Adds an unrelated key beside http_request, so each case built with it also shows that extra
    // keys are tolerated.
    const auto http = [](std::vector<std::pair<std::string, cbor::Value>> request) {
        return entries(
            {{"extra", cbor::Unsigned{1}}, {"http_request", entries(std::move(request))}});
    };
    // The data field is an arbitrary value to be handed on, so it carries a tag that must survive
    // decoding.
    const auto params = entries({{"urls", cbor::Array{cbor::text("http://a")}},
                                 {"method", cbor::text("POST")},
                                 {"accept", cbor::text("json")},
                                 {"data", cbor::Tag(5, cbor::Unsigned{1})}});
    auto ok =
        AuthUserResult::from_value(http({{"params", params}, {"on-reply", cbor::text("pin")}}));
    ASSERT_TRUE(ok);
    const auto& request = std::get<auth_user_result::Http>(*ok).request;
    EXPECT_EQ(request.on_reply, "pin");
    EXPECT_EQ(request.params.data, cbor::Value(cbor::Tag(5, cbor::Unsigned{1})));
    // On the wire the key is written with a hyphen, on-reply, and it is required: without it the
    // whole answer is refused.
    EXPECT_EQ(AuthUserResult::from_value(http({{"params", params}})).error().what(),
              "protocol error: parsing "
              "velmarin_wallet::jade::protocol::AuthUserResult::from_value::Wrapper failed: "
              "missing field `on-reply`");
    // The answer is matched on the untagged value, so a tagged true is not taken as finished,
    // although the logout decoder accepts one.
    EXPECT_EQ(AuthUserResult::from_value(cbor::Tag(1, true)).error().what(),
              "protocol error: unexpected auth_user result: 1(true)");
}

// Pins the order of preference. With onion enabled an onion address is picked, and with none
// recognised the result is empty instead of a clear address. With onion disabled, onion addresses
// are skipped and https wins over an earlier http; if there is no https, the first http is used.
TEST(JadePinRelay, ChoosesTheUrl) {
    const auto request = [](std::vector<std::string> urls) {
        return HttpRequest{HttpParams{std::move(urls), "POST", "json", {}}, "pin"};
    };
    // The upper-case rows show that the onion test is case-sensitive: X.ONION is not found when
    // onion is wanted and passes as an ordinary http address when it is not.
    struct Case {
        std::vector<std::string> urls;
        bool use_onion;
        std::optional<std::string> expected;
    } cases[] = {
        {{"http://x.onion/pin", "https://clear/pin"}, true, "http://x.onion/pin"},
        {{"http://x.onion/pin", "https://clear/pin"}, false, "https://clear/pin"},
        {{"http://x.onion"}, false, std::nullopt},
        {{"http://x.onion"}, true, "http://x.onion"},
        {{"http://a/", "https://b/"}, false, "https://b/"},
        {{"http://a/", "http://b/"}, false, "http://a/"},
        {{"http://X.ONION/p"}, true, std::nullopt},
        {{"http://X.ONION/p"}, false, "http://X.ONION/p"},
        {{}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        // The request is kept in a local so that it outlives the chosen URL, which is read in the
        // comparison below.
        const auto r = request(c.urls);
        const auto got = r.url(c.use_onion);
        EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.expected)
            << c.urls.size() << " " << c.use_onion;
    }
}

// Each direction keeps the order of keys, and values that JSON cannot express are refused with an
// error, not approximated.
TEST(JadePinRelay, ConvertsBetweenCborAndOrderedJson) {
    // The repeated key keeps its first position but takes its last value, so "a" stays ahead of
    // "b" and ends up as 2.
    const cbor::Value repeated = cbor::Map{{cbor::text("a"), cbor::Unsigned{1}},
                                           {cbor::text("b"), cbor::Array{true, cbor::Null{}}},
                                           {cbor::text("a"), cbor::Unsigned{2}}};
    EXPECT_EQ(cbor_to_json(repeated).value().dump(), R"({"a":2,"b":[true,null]})");
    // CBOR stores a negative number as n, meaning -1 - n, so the largest n is
    // -18446744073709551616. That lies below the signed 64-bit range and has to be refused.
    EXPECT_EQ(cbor_to_json(cbor::Negative{0xffffffffffffffffULL}).error().what(),
              "protocol error: integer out of range: -18446744073709551616");
    // The two ends of the accepted integer range: the lowest signed and the highest unsigned
    // 64-bit value both convert without loss.
    EXPECT_EQ(cbor_to_json(cbor::integer(INT64_MIN)).value().dump(), "-9223372036854775808");
    EXPECT_EQ(cbor_to_json(cbor::Unsigned{UINT64_MAX}).value().dump(), "18446744073709551615");
    // Byte strings and tags have no JSON counterpart. Only the start of the message is fixed here,
    // since the rest describes the value.
    EXPECT_TRUE(cbor_to_json(cbor::bytes({1}))
                    .error()
                    .what()
                    .starts_with("protocol error: unsupported CBOR value: "));
    EXPECT_TRUE(cbor_to_json(cbor::Tag(1, cbor::text("x")))
                    .error()
                    .what()
                    .starts_with("protocol error: unsupported CBOR value: "));
    // JSON object keys are strings, so an integer key is an error; it is not turned into the text
    // "1".
    EXPECT_EQ(cbor_to_json(cbor::Map{{cbor::Unsigned{1}, cbor::Null{}}}).error().what(),
              "protocol error: non-text map key: 1");
    // JSON has no notation for infinity, so a float must be finite to convert.
    EXPECT_TRUE(cbor_to_json(cbor::Float{std::numeric_limits<double>::infinity()})
                    .error()
                    .what()
                    .starts_with("protocol error: invalid float: "));

    // The keys are deliberately not in alphabetical order: a sorting JSON object would put "a"
    // first and fail the comparison. The numbers check that integers stay integers, up to the
    // unsigned maximum, and that only 1.5 becomes a float.
    const auto json = Json::parse(R"({"z":18446744073709551615,"a":-1,"m":1.5,"s":"t","n":null})");
    const cbor::Value expected = cbor::Map{{cbor::text("z"), cbor::Unsigned{UINT64_MAX}},
                                           {cbor::text("a"), cbor::integer(-1)},
                                           {cbor::text("m"), cbor::Float{1.5}},
                                           {cbor::text("s"), cbor::text("t")},
                                           {cbor::text("n"), cbor::Null{}}};
    EXPECT_EQ(json_to_cbor(json).value(), expected);
}

}  // namespace
}  // namespace velmarin_wallet::jade::protocol
