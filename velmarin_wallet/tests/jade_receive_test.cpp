// The multisig registration of an AMP2 account and the address descriptions the device shows.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/codec/src/cbor/encode.h"
#include "testing/fakes/fake_jade/src/wallet.h"
#include "velmarin_wallet/src/jade/receive.h"
#include "velmarin_wallet/src/jade/sign.h"

namespace velmarin_wallet::jade {
namespace {

namespace cbor = ::codec::cbor;
namespace wallet = fake_jade::wallet;
using protocol::Path;
using sign::Multisig;
// The hardened bit of a BIP32 step. `87 | h` is 0x80000057, the step written 87h in the key texts,
// and a bare `h` in a path is 0h, since 0 | h is h.
constexpr std::uint32_t h = 0x80000000;

// The hex digits between the parentheses appear again in the registration test, as the expected
// master blinding key and, cut to eight digits, in the search of the log text. Change them
// together.
const std::string kSlip77 =
    "slip77(9c8e4f05c7711a98c838be228bcb84924d4570ca53f35fa1c793e58841d47023)";

// Every text passed here has to parse, the ones in the refusal tables too: the refusals under test
// come from the call that takes the parsed purse, not from the parser.
zorv_purse::descriptor::PurseDescriptor purse(const std::string& text) {
    auto parsed = zorv_purse::descriptor::PurseDescriptor::from_str(text);
    EXPECT_TRUE(parsed) << text << ": " << (parsed ? "" : parsed.error().what());
    return std::move(parsed.value());
}

// The AMP2 account of the fake's seed: its key and the co-signer's, in `order`.
std::string amp2_text(bool swapped = false, std::string_view fragment = "multi",
                      const std::string& blinding = kSlip77) {
    // `<0;1>` stands for two descriptors in one text, branch 0 for receiving and branch 1 for
    // change, and `*` is the address index. The `true` in the next line picks the co-signer's key.
    const auto ours = wallet::key("87h/1h/0h") + "/<0;1>/*";
    const auto theirs = wallet::key("87h/1h/0h", true) + "/<0;1>/*";
    // `swapped` trades only the places of the two keys. That matters because `multi` puts the keys
    // into the script in the order written, so each order is an account with other addresses.
    return fmt::format("ct({},elwsh({}(2,{},{})))", blinding, fragment, swapped ? theirs : ours,
                       swapped ? ours : theirs);
}

// The registration that the later tests compare outputs and address requests with. The result is
// unwrapped unchecked, so the text from `amp2_text` must stay one that `from_descriptor` accepts
// in both orders.
Multisig amp2(bool swapped = false) {
    return Multisig::from_descriptor("amp2_", purse(amp2_text(swapped))).value();
}

// Follows one account from descriptor text to `Multisig` and on to the request for the device, and
// checks that name, threshold, signer order and blinding key arrive there unchanged.
TEST(JadeMultisig, RegistersAnAmp2AccountUnderItsNameWithItsSigners) {
    const auto multisig = amp2();
    // The name is the prefix and eight hex digits of the hash. The digits are fixed because the
    // fake's seed is: other keys or another way to write them give another name, here and in the
    // request below.
    EXPECT_EQ(multisig.name, "amp2_f0dcd921");
    EXPECT_EQ(multisig.threshold, 2u);
    ASSERT_EQ(multisig.signers.size(), 2u);
    EXPECT_EQ(multisig.signers[0].fingerprint, wallet::fingerprint());
    // The derivation runs from the master key to the account key, 87h/1h/0h. Branch and index are
    // not in it; they go out separately with each address or change output.
    EXPECT_EQ(multisig.signers[0].derivation, (Path{87 | h, 1 | h, h}));
    EXPECT_EQ(multisig.signers[0].xpub.to_string(), wallet::bare_key("87h/1h/0h"));
    EXPECT_TRUE(multisig.signers[1].path.empty());
    // The fingerprint tells the seed's own signer from the co-signer, here and in the output test
    // below, which changes the step of one of them.
    EXPECT_NE(multisig.signers[1].fingerprint, wallet::fingerprint());

    // The name hashes the keys' texts in signer order: swapped signers, another name.
    const auto swapped = amp2(true);
    // 13 is the five characters of `amp2_` and eight hex digits, so the length stays the same
    // whatever the order of the signers.
    EXPECT_EQ(swapped.name.size(), 13u);
    EXPECT_NE(swapped.name, multisig.name);

    const auto request = multisig.register_request(protocol::JadeNetwork::LiquidTestnet);
    const auto& params = std::get<protocol::RegisterMultisigParams>(request.kind);
    EXPECT_EQ(params.network, protocol::JadeNetwork::LiquidTestnet);
    EXPECT_EQ(params.multisig_name, "amp2_f0dcd921");
    // The variant is spelled `wsh`, without the `el` of the Elements descriptor, and says nothing
    // of sorting, which has a field of its own.
    EXPECT_EQ(params.descriptor.variant, "wsh(multi(k))");
    EXPECT_FALSE(params.descriptor.sorted);
    EXPECT_EQ(params.descriptor.threshold, 2u);
    // The blinding key is compared as raw bytes: the 64 hex digits of `kSlip77` become 32 bytes,
    // without the `slip77()` around them.
    EXPECT_EQ(
        params.descriptor.master_blinding_key,
        base::from_hex("9c8e4f05c7711a98c838be228bcb84924d4570ca53f35fa1c793e58841d47023").value());
    // The order has to survive the way into the request, as the name was hashed over the keys in
    // this same order.
    EXPECT_EQ(params.descriptor.signers, multisig.signers);
    // The key never shows in the request's log text.
    EXPECT_EQ(request.debug().find("9c8e4f05"), std::string::npos) << request.debug();

    // Without a SLIP-77 key the registration has none.
    const auto view_key = std::string(64, '1');
    const auto no_slip77 =
        Multisig::from_descriptor("amp2_", purse(amp2_text(false, "multi", view_key)));
    ASSERT_TRUE(no_slip77);
    EXPECT_FALSE(no_slip77->master_blinding_key);
}

// Each row is a purse that parses but that `from_descriptor` has to turn down, because of the
// script's shape, the kind of a key or the length of the prefix.
TEST(JadeMultisig, OnlyAPlainMultisigOverExtendedKeysIsRegistered) {
    struct Case {
        const char* name;
        std::string prefix;
        std::string text;
    };
    // The sortedmulti row differs from the accepted text only in its fragment. The row with a
    // plain public key has an extended key as its first signer, so one unsuitable key is enough to
    // refuse the whole account. The last row has a good descriptor and fails only by its name: 8
    // characters and 8 hex digits make 16.
    const Case cases[] = {
        {"sortedmulti", "amp2_", amp2_text(false, "sortedmulti")},
        {"single key", "amp2_",
         fmt::format("ct({},elwpkh({}/<0;1>/*))", kSlip77, wallet::key("84h/1h/0h"))},
        {"sh(wsh(multi))", "amp2_",
         fmt::format("ct({},elsh(wsh(multi(2,{}/*,{}/1/*))))", kSlip77,
                     wallet::bare_key("3h/7h", true), wallet::key("3h/7h"))},
        {"a plain public key", "amp2_",
         fmt::format("ct({},elwsh(multi(1,{}/0/*,{})))", kSlip77, wallet::key("87h/1h/0h"),
                     "03a34b99f22c790c4e36b2b3c2c35a36db06226e41c692fc82b8b56ac1c540c5bd")},
        {"a list of scripts", "amp2_", ":0014" + std::string(40, 'a')},
        {"a prefix of 8 characters", "amp2_xyz", amp2_text()},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(Multisig::from_descriptor(c.prefix, purse(c.text))) << c.name;
    }
    // Seven characters still fit.
    const auto seven = Multisig::from_descriptor("amp2_xy", purse(amp2_text()));
    // Asserted, since the next line reads through the result. 7 + 8 = 15 characters is the longest
    // name accepted, one fewer than the refused row above.
    ASSERT_TRUE(seven);
    EXPECT_EQ(seven->name.size(), 15u);
}

// Builds a PSET with two outputs of the account and three that only resemble them, then checks
// what `change_output` says of each one and that `pays` agrees with it for the whole PSET.
TEST(JadeMultisig, DeclaresItsOutputsAsChangeByTheirDerivations) {
    const auto multisig = amp2();
    // Writes the account with one fixed branch in place of `<0;1>`, the same for both signers, so
    // that `add_output` only has to fill in the index.
    const auto chain = [](std::string_view c) {
        return wallet::descriptor(fmt::format("elwsh(multi(2,{}/{}/*,{}/{}/*))",
                                              wallet::key("87h/1h/0h"), c,
                                              wallet::key("87h/1h/0h", true), c));
    };
    elements::Pset pset;
    EXPECT_FALSE(multisig.pays(pset));
    // Output 0 is the account's change at 1/6 and output 1 its receive address at 0/2. The indexes
    // differ so that a mix-up of the two would show in the expected paths.
    wallet::add_output(pset, chain("1"), 6, wallet::policy_asset(), 1);
    wallet::add_output(pset, chain("0"), 2, wallet::policy_asset(), 1);
    // The two signers at different steps.
    wallet::add_output(pset, chain("1"), 7, wallet::policy_asset(), 1);
    // This refers into the last output, so the changes to it are finished before the next
    // `add_output` grows the list and may move its elements.
    auto& mixed = pset.outputs.back().bip32_derivation;
    // Only the seed's own source is changed, from 1/7 to 1/8, while the co-signer's stays at 1/7.
    // Each key still has a path below its signer's derivation, but the two no longer end in the
    // same steps.
    for (auto& [key, source] : mixed) {
        if (source.fingerprint == wallet::fingerprint()) {
            source.path = *bitcoin::DerivationPath::parse("87h/1h/0h/1/8");
        }
    }
    // Single-key outputs of the seed are never multisig change.
    wallet::add_output(pset,
                       wallet::descriptor(fmt::format("elwpkh({}/1/*)", wallet::key("87h/1h/0h"))),
                       6, wallet::policy_asset(), 1);
    wallet::add_output(
        pset, wallet::descriptor(fmt::format("elsh(wpkh({}/1/*))", wallet::key("87h/1h/0h"))), 6,
        wallet::policy_asset(), 1);
    // Another multisig of the same keys in the other order.
    const auto swapped = amp2(true);

    // Builds the expected description: the registered name and one path per signer, in signer
    // order, with the flag for change.
    const auto multi = [&](std::vector<Path> paths, bool is_change) {
        return protocol::ChangeOutput{
            protocol::change_address::Multi{multisig.name, std::move(paths)}, is_change};
    };
    // The registered derivation is cut off the front of each path: 87h/1h/0h/1/6 becomes {1, 6}.
    // Branch 1 sets the change flag. On branch 0 the output is still described, with the flag
    // false.
    EXPECT_EQ(multisig.change_output(pset.outputs[0]), multi({{1, 6}, {1, 6}}, true));
    EXPECT_EQ(multisig.change_output(pset.outputs[1]), multi({{0, 2}, {0, 2}}, false));
    EXPECT_FALSE(multisig.change_output(pset.outputs[2]));
    EXPECT_FALSE(multisig.change_output(pset.outputs[3]));
    EXPECT_FALSE(multisig.change_output(pset.outputs[4]));
    // The order of the signers plays no part in this match: output 0 was built in the first order,
    // and the swapped registration describes it too, since both signers have their steps 1/6
    // there.
    EXPECT_TRUE(swapped.change_output(pset.outputs[0]));
    EXPECT_TRUE(multisig.pays(pset));
    // Takes away the two outputs that the account recognises. The three left are those
    // `change_output` gave nothing for, so `pays` turns false although the PSET still has outputs.
    pset.outputs.erase(pset.outputs.begin(), pset.outputs.begin() + 2);
    EXPECT_FALSE(multisig.pays(pset));
}

// The request's params map as the device gets it, against a map built here key by key.
void expect_params(const protocol::Request& request, cbor::Value address_fields) {
    // An ASSERT here leaves only this helper, and the calling test goes on with its next address.
    ASSERT_EQ(request.method(), "get_receive_address");
    const auto params = request.params().value().value();
    // The network is fixed, so this helper fits only requests made for LiquidTestnet.
    // `address_fields` must hold a map, because the pointer from `get_if` is used unchecked in the
    // loop.
    auto expected = cbor::Map{{cbor::text("network"), cbor::text("testnet-liquid")}};
    for (auto& entry : *address_fields.get_if<cbor::Map>()) expected.push_back(entry);
    // Both sides are compared in their encoded form, so the type of each value counts as well as
    // its content. The hex makes a mismatch readable.
    EXPECT_EQ(base::to_hex(cbor::encode(params)), base::to_hex(cbor::encode(expected)));
}

// Steps are sent as plain unsigned integers with the hardened bit left in: 87h goes out as
// 2147483735, which is 0x80000057.
cbor::Value path_value(const Path& path) {
    cbor::Array out;
    for (const auto step : path) out.emplace_back(cbor::Unsigned{step});
    return out;
}

// Takes one account of each supported shape through `liquid_request`. Single keys are described by
// a full path, AMP0 by subaccount, branch and pointer, and AMP2 by its registered name with a
// short path per signer.
TEST(JadeReceive, DescribesEachShapeOfLiquidAddress) {
    const auto key = [](std::string_view path) { return wallet::key(path); };
    // The key's origin is written out by hand, with apostrophes for the hardened steps, so the
    // expected path below depends on reading the origin in the text.
    const auto wpkh = purse(fmt::format("ct({},elwpkh({}/<0;1>/*))", kSlip77,
                                        "[" + wallet::fingerprint().to_string() + "/84'/1776'/0']" +
                                            wallet::bare_key("84h/1776h/0h")));
    const auto single = receive::liquid_request(protocol::JadeNetwork::LiquidTestnet, wpkh, 5, {});
    ASSERT_TRUE(single) << single.error().what();
    // 0x80000054 is 84h and 0x800006F0 is 1776h. The steps of the origin come first, then the
    // receive branch 0 and the requested index 5.
    const Path expected{0x80000054, 0x800006F0, 0x80000000, 0, 5};
    expect_params(*single, cbor::Map{{cbor::text("variant"), cbor::text("wpkh(k)")},
                                     {cbor::text("path"), path_value(expected)}});

    const auto sh = purse(fmt::format("ct({},elsh(wpkh({}/<0;1>/*)))", kSlip77, key("49h/1h/0h")));
    const auto wrapped = receive::liquid_request(protocol::JadeNetwork::LiquidTestnet, sh, 0, {});
    ASSERT_TRUE(wrapped);
    expect_params(*wrapped, cbor::Map{{cbor::text("variant"), cbor::text("sh(wpkh(k))")},
                                      {cbor::text("path"), path_value({49 | h, 1 | h, h, 0, 0})}});

    // AMP0: the service key bare, and spelled with its 34-step origin; the user key decides.
    const auto service_origin = [] {
        // The origin opens with one step, 3, and the loop appends 1 to 33, which makes the 34
        // steps.
        std::string out = "[0557d83a/3";
        for (int i = 1; i < 34; ++i) out += "/" + std::to_string(i);
        return out + "]";
    }();
    // Both spellings must lead to the same request, so the origin of the service key has no effect
    // on the result.
    for (const auto& service :
         {wallet::bare_key("3h/7h", true), service_origin + wallet::bare_key("3h/7h", true)}) {
        const auto amp0 = purse(
            fmt::format("ct({},elsh(wsh(multi(2,{}/*,{}/1/*))))", kSlip77, service, key("3h/7h")));
        const auto green =
            receive::liquid_request(protocol::JadeNetwork::LiquidTestnet, amp0, 4, {});
        ASSERT_TRUE(green) << green.error().what();
        // The user key sits at 3h/7h/1/4. Its second step without the hardened bit gives
        // subaccount 7, the fixed step after it branch 1, and the requested index is the pointer.
        expect_params(*green, cbor::Map{{cbor::text("subaccount"), cbor::Unsigned{7}},
                                        {cbor::text("branch"), cbor::Unsigned{1}},
                                        {cbor::text("pointer"), cbor::Unsigned{4}}});
    }

    // AMP2: one path per signer below its registered derivation.
    const auto multisig = amp2();
    // Only this shape is given a registration. It was made from the same text, so its signers
    // match those of the purse in number and order.
    const auto amp2_address = receive::liquid_request(protocol::JadeNetwork::LiquidTestnet,
                                                      purse(amp2_text()), 3, multisig);
    ASSERT_TRUE(amp2_address) << amp2_address.error().what();
    // The request names the account and gives {0, 3}, receive branch and index, for each signer.
    // The 87h/1h/0h part is left out, as the device has it from the registration.
    expect_params(*amp2_address, cbor::Map{{cbor::text("multisig_name"), cbor::text(multisig.name)},
                                           {cbor::text("paths"),
                                            cbor::Array{path_value({0, 3}), path_value({0, 3})}}});
}

// Checks the exact reason for each refusal. The messages quote the descriptor, so most of the
// expected texts are computed from the case's own input.
TEST(JadeReceive, RefusesAddressesTheDeviceCannotShow) {
    const auto key = [](std::string_view path) { return wallet::key(path); };
    const auto amp0_of = [&](std::string_view fragment, int threshold) {
        return fmt::format("ct({},elsh(wsh({}({},{}/*,{}/1/*))))", kSlip77, fragment, threshold,
                           wallet::bare_key("3h/7h", true), key("3h/7h"));
    };
    const auto registered = amp2();
    // The same account with only its blinding key removed: name and signers still match, so the
    // missing key is the one possible reason for the refusal.
    auto no_key = registered;
    no_key.master_blinding_key.reset();
    struct Case {
        const char* name;
        std::string text;
        std::optional<Multisig> multisig;
        std::string expected;  // after "the address can't be shown on a Jade: "
    };
    // Gives the descriptor as the messages quote it: without the blinding part, on the first
    // branch, with the index filled in. The tables call it with 4, which must stay the index
    // passed to `liquid_request` in the loop below.
    const auto at = [](const std::string& text, std::uint32_t index) {
        const auto d = purse(text);
        return d.confidential()
            ->descriptor.into_single_descriptors()
            ->front()
            .at_index(index)
            ->to_string();
    };
    const std::string tr = fmt::format("ct({},eltr({}/<0;1>/*))", kSlip77, key("86h/1h/0h"));
    // One step too many for AMP0: the user key ends in 3h/7h/1/2/4, where the accepted form is
    // 3h/7h/1/4. Script and threshold are right, so only the key path can be refused.
    const std::string no_green = fmt::format("ct({},elsh(wsh(multi(2,{}/*,{}/1/2/*))))", kSlip77,
                                             wallet::bare_key("3h/7h", true), key("3h/7h"));
    // The AMP2 rows show which check answers. A sortedmulti is refused for its shape even with a
    // registration at hand. A plain multi without one is reported as not registered. Swapped
    // signers, or a third key after the two registered ones, make it another account.
    const Case cases[] = {
        {"a list of scripts", ":0014" + std::string(40, 'a'), std::nullopt,
         "Unsupported (purse does not have CT descriptor)"},
        {"AMP0 with threshold 1", amp0_of("multi", 1), std::nullopt,
         "unexpected descriptor " + at(amp0_of("multi", 1), 4)},
        {"AMP0 with sortedmulti", amp0_of("sortedmulti", 2), std::nullopt,
         "unexpected descriptor " + at(amp0_of("sortedmulti", 2), 4)},
        {"AMP0 without a key on the AMP0 path", no_green, std::nullopt,
         "no Green key path in " + at(no_green, 4)},
        {"tr", tr, std::nullopt, "unexpected descriptor " + at(tr, 4)},
        {"AMP2 not registered", amp2_text(), std::nullopt,
         "the multisig account is not registered"},
        {"AMP2 registered without its key", amp2_text(), no_key,
         "the multisig account has no SLIP77 blinding key"},
        {"AMP2 with sortedmulti", amp2_text(false, "sortedmulti"), registered,
         "unexpected descriptor " + at(amp2_text(false, "sortedmulti"), 4)},
        {"AMP2 registered with its signers in the other order", amp2_text(), amp2(true),
         "another multisig account"},
        {"AMP2 of three keys",
         fmt::format("ct({},elwsh(multi(2,{}/<0;1>/*,{}/<0;1>/*,{}/<0;1>/*)))", kSlip77,
                     key("87h/1h/0h"), wallet::key("87h/1h/0h", true), key("87h/1h/1h")),
         registered, "another multisig account"},
    };
    for (const auto& c : cases) {
        const auto result =
            receive::liquid_request(protocol::JadeNetwork::Liquid, purse(c.text), 4, c.multisig);
        // Asserted because the next line reads the error, which exists only after a refusal.
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().what(), "the address can't be shown on a Jade: " + c.expected)
            << c.name;
    }
    // The threshold is not compared with the registration.
    auto other_threshold = registered;
    other_threshold.threshold = 1;
    EXPECT_TRUE(receive::liquid_request(protocol::JadeNetwork::Liquid, purse(amp2_text()), 4,
                                        other_threshold));
}

// No descriptor is involved here: the whole path is put together from the account kind, the
// testnet flag and the index, always for account 0 and the receive branch.
TEST(JadeReceive, DescribesBitcoinReceiveAddressesOfAccountZero) {
    struct Case {
        account::BtcAccount kind;
        bool testnet;
        std::uint32_t index;
        protocol::Variant variant;
        Path path;
    };
    // The kind sets the first step (86h, 84h or 49h), the flag the second (1h for testnet, else
    // 0h). 0x7fffffff is the highest index without the hardened bit and still has to pass.
    const Case cases[] = {
        {account::BtcAccount::P2tr, true, 2, protocol::Variant::Tr, {86 | h, 1 | h, h, 0, 2}},
        {account::BtcAccount::P2wpkh, false, 0, protocol::Variant::Wpkh, {84 | h, h, h, 0, 0}},
        {account::BtcAccount::P2shWpkh,
         true,
         0x7fffffff,
         protocol::Variant::ShWpkh,
         {49 | h, 1 | h, h, 0, 0x7fffffff}},
    };
    for (const auto& c : cases) {
        // The network is the same for every row, even the one whose flag is false: the flag alone
        // decides the coin step, and the network is handed through as given.
        const auto r = receive::bitcoin_request(protocol::JadeNetwork::BitcoinTestnet, c.testnet,
                                                c.kind, c.index);
        ASSERT_TRUE(r);
        const auto& params = std::get<protocol::GetReceiveAddressParams>(r->kind);
        EXPECT_EQ(params.network, protocol::JadeNetwork::BitcoinTestnet);
        EXPECT_EQ(params.address,
                  protocol::AddressKind(protocol::address_kind::Single{c.variant, c.path}));
    }
    // One above the highest index accepted: 0x80000000 already carries the hardened bit. The
    // message is the one `ChildNumber::normal` gives, behind the usual prefix.
    const auto refused = receive::bitcoin_request(protocol::JadeNetwork::Bitcoin, false,
                                                  account::BtcAccount::P2tr, 0x80000000);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().what(), "the address can't be shown on a Jade: " +
                                          bitcoin::ChildNumber::normal(0x80000000).error().what());
}

// `path` returns the full path of a key only when one key is meant, with the branch chosen and the
// index filled in.
TEST(JadeReceive, AKeyPathNeedsADefiniteKey) {
    const auto d = wallet::descriptor(fmt::format("elwpkh({}/<0;1>/*)", wallet::key("84h/1h/0h")));
    const auto* key = d.keys().front();
    // This key still stands for two branches and every index, so there is no one path to return.
    // The error repeats the key's text.
    const auto refused = receive::path(*key);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "no single key path for " + key->to_string());
    // `at(1)` takes the second branch of `<0;1>` and `at_index(9)` replaces the wildcard, so the
    // path ends in 1/9 after the steps of the origin.
    const auto definite = d.into_single_descriptors()->at(1).at_index(9).value();
    EXPECT_EQ(receive::path(*definite.keys().front()), (Path{84 | h, 1 | h, h, 1, 9}));
}

}  // namespace
}  // namespace velmarin_wallet::jade
