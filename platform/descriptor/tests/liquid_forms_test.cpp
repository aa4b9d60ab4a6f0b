// The Liquid forms inside the published confidential descriptors: the wrapper's text is taken
// apart with the expression grammar, as a confidential-descriptor layer does, and the script
// descriptor inside derives the published addresses, the confidential ones with the blinding key
// applied by hand.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/src/hex.h"
#include "platform/bitcoin/src/extended_key.h"
#include "platform/codec/src/compact_size.h"
#include "platform/crypto/src/hmac.h"
#include "platform/crypto/src/tagged_hash.h"
#include "platform/descriptor/src/checksum.h"
#include "platform/descriptor/src/descriptor.h"
#include "platform/descriptor/src/expression.h"
#include "platform/descriptor/src/liquid_address.h"
#include "testing/support/vector_loader/src/vector_loader.h"

namespace {

using descriptor::Descriptor;
using descriptor::Expression;

// The blinding public key of an output script for a confidential descriptor's blinding key: the
// SLIP-77 key of the script, or the key tweaked by the script.
secp::PublicKey blinding_key(const Expression& key, const bitcoin::Script& script) {
    // A call is the SLIP-77 form, with the master key as its only argument in hex. Key expressions
    // that are not calls leave their text in the name.
    if (key.kind == Expression::Kind::Call) {  // slip77(hex)
        const auto master = base::from_hex(key.args.at(0).name).value();
        // SLIP-77 keys an HMAC-SHA256 with the master key and feeds it the bare script bytes,
        // without the length that the other form puts first. The result is the script's private
        // blinding key, of which an address carries only the public half.
        const auto secret = crypto::hmac_sha256(master, script.span());
        return secp::SecretKey::parse(secret.span())->public_key();
    }
    std::optional<secp::PublicKey> point;
    // The text is tried as an extended public key, then as an extended private key, and only then
    // as hex. An extended key is not hex, so the decoded bytes may be looked at only while no
    // point has been found; the checks on point below keep that order.
    if (auto xpub = bitcoin::Xpub::parse(key.name)) point = xpub->public_key();
    if (auto xpriv = bitcoin::Xpriv::parse(key.name)) point = xpriv->to_xpub().public_key();
    const auto bytes = base::from_hex(key.name);
    // 33 bytes are a compressed public key. What is left after this line is taken as a raw private
    // key and replaced by its public key, so the tweak below starts from a point in each form.
    if (!point && bytes->size() == 33) point = secp::PublicKey::parse(*bytes).value();
    if (!point) point = secp::SecretKey::parse(*bytes)->public_key();
    // The hash commits to both the key and the script, so one descriptor key gives a different
    // blinding key for each output script.
    const auto tweak = crypto::tagged_hash("CT-Blinding-Key/1.0", [&] {
        // The key, then the script as transactions serialise it: with its length.
        base::Bytes message = point->serialize().to_vector();
        // A P2WPKH script of 22 bytes is preceded by the single byte 0x16. Leaving the length out
        // would change the hash and so the confidential address.
        codec::write_compact_size(message, script.size());
        base::append(message, script.span());
        return message;
    }());
    // The hash is read as a scalar, and the result is the point plus that scalar times the
    // generator. A holder of the private key reaches the same blinding key by adding the scalar to
    // it.
    return point->tweak_add(secp::Scalar(tweak.bytes)).value();
}

// Finds the first child with the label. A missing label is recorded as a failure and gives an
// empty string, so the caller's comparison still runs instead of the test stopping on an
// exception.
std::string child_value(const nlohmann::json& c, const std::string& label) {
    for (const auto& child : c["children"]) {
        if (child["label"] == label) return child["values"][0];
    }
    ADD_FAILURE() << "no " << label;
    return "";
}

TEST(LiquidForms, ConfidentialDescriptorsDeriveThePublishedAddresses) {
    const auto vectors = vector_loader::load("elips/elip-0150/test-vectors.json");
    std::size_t valid = 0;
    for (const auto& c : vectors["cases"]) {
        // The invalid cases are about the wrapper itself, not about the descriptor inside.
        if (!c.contains("values")) continue;
        // Counted so that a vector file in which no case has values fails at the end instead of
        // passing with an empty loop.
        ++valid;
        const std::string text = c["values"][0];
        SCOPED_TRACE(text);
        // The checksum covers the whole ct(...) text and is no part of the expression grammar, so
        // it has to come off before the parse.
        const auto body = descriptor::strip_checksum(text);
        ASSERT_TRUE(body) << body.error().what();
        const auto wrapper = descriptor::parse_expression(*body).value();
        ASSERT_EQ(wrapper.name, "ct");
        // The first argument is the blinding key and the second the script descriptor. The
        // indexing below relies on both being there.
        ASSERT_EQ(wrapper.args.size(), 2u);

        // The descriptor is built from the parsed node, not from a cut-out string, so its
        // positions still count from the start of body. The substr below needs that.
        const auto inner = Descriptor::from_expression(wrapper.args[1]);
        ASSERT_TRUE(inner) << inner.error().what();
        EXPECT_EQ(inner->dialect, descriptor::Dialect::Elements);
        // Printed back, the inner descriptor is the wrapper's text between its comma and ')'.
        EXPECT_EQ(
            inner->to_string_without_checksum(),
            body->substr(wrapper.args[1].position, wrapper.args[1].end - wrapper.args[1].position));

        // The script is derived first because the blinding key depends on it.
        const auto script = inner->script_pubkey().value();
        const auto network = elements::Network::Liquid;
        // Without a blinding key the same function gives the unconfidential address.
        EXPECT_EQ(descriptor::liquid_address(*inner, network)->to_string(),
                  child_value(c, "Unconfidential address"));
        EXPECT_EQ(descriptor::liquid_address(*inner, network, blinding_key(wrapper.args[0], script))
                      ->to_string(),
                  child_value(c, "Confidential address"));
    }
    EXPECT_GT(valid, 0u);
}

TEST(LiquidForms, TaprootUsesLiquidTagsAndLeafVersion) {
    const std::string key = "a34b99f22c790c4e36b2b3c2c35a36db06226e41c692fc82b8b56ac1c540c5bd";
    const std::string leaf = "pk(669b8afcec803a0d323e9a17f3ea8e68e8abe5a278020a929adbec52421adbd0)";
    const auto bitcoin_tr = Descriptor::parse("tr(" + key + "," + leaf + ")").value();
    const auto liquid_tr = Descriptor::parse("eltr(" + key + "," + leaf + ")").value();
    const auto bitcoin_spend = bitcoin_tr.taproot_spend().value().value();
    const auto liquid_spend = liquid_tr.taproot_spend().value().value();
    EXPECT_EQ(bitcoin_spend.leaves[0].leaf_version, 0xc0);
    EXPECT_EQ(liquid_spend.leaves[0].leaf_version, 0xc4);
    // Both leaves hold the same script, so the different roots below can come only from the leaf
    // version and the hash tags.
    EXPECT_EQ(bitcoin_spend.leaves[0].script, liquid_spend.leaves[0].script);
    EXPECT_NE(bitcoin_spend.merkle_root, liquid_spend.merkle_root);
    // A taproot output key commits to the merkle root, so the difference carries through to the
    // address.
    EXPECT_NE(bitcoin_spend.output_key, liquid_spend.output_key);
    // The leaf hash is the Liquid tagged hash of version, length and script.
    base::Bytes message{0xc4, static_cast<std::uint8_t>(liquid_spend.leaves[0].script.size())};
    // The script is a 32-byte push and one opcode, 34 bytes in all. That is below 0xfd, so the
    // single length byte above is its whole compact size.
    base::append(message, liquid_spend.leaves[0].script.span());
    EXPECT_EQ(liquid_spend.leaves[0].hash.bytes,
              crypto::tagged_hash("TapLeaf/elements", message).bytes);
}

TEST(LiquidForms, OnlyLiquidDescriptorsHaveLiquidAddresses) {
    const std::string key = "03a34b99f22c790c4e36b2b3c2c35a36db06226e41c692fc82b8b56ac1c540c5bd";
    // The key and fragment would give a Bitcoin address; it is the missing el prefix that leaves
    // no Liquid one.
    const auto bitcoin = Descriptor::parse("wpkh(" + key + ")").value();
    EXPECT_EQ(descriptor::liquid_address(bitcoin, elements::Network::Liquid).error().kind,
              descriptor::Error::Kind::NoAddress);
    // The dialect is right here, but a script that pays a bare public key has no address form.
    const auto bare = Descriptor::parse("elpk(" + key + ")").value();
    EXPECT_EQ(descriptor::liquid_address(bare, elements::Network::Liquid).error().kind,
              descriptor::Error::Kind::NoAddress);
    const auto testnet = descriptor::liquid_address(
        Descriptor::parse("elwpkh(" + key + ")").value(), elements::Network::LiquidTestnet);
    ASSERT_TRUE(testnet);
    // "tex" is the Liquid testnet prefix, "1" the bech32 separator and "q" the digit for witness
    // version 0.
    EXPECT_TRUE(testnet->to_string().starts_with("tex1q"));
}

TEST(LiquidForms, OnlyTheOutermostFragmentCarriesThePrefix) {
    const std::string key = "03a34b99f22c790c4e36b2b3c2c35a36db06226e41c692fc82b8b56ac1c540c5bd";
    struct Case {
        std::string text;
        bool valid;
    };
    // The prefix belongs once, at the very front: inner fragments are written as in Bitcoin, and a
    // prefix further in is refused whatever the outer one is. combo, raw and an empty name have no
    // prefixed form.
    const Case cases[] = {
        {"elsh(wsh(multi(1," + key + ")))", true},
        {"elmulti(1," + key + ")", true},
        {"elpk(" + key + ")", true},
        {"elsh(elwpkh(" + key + "))", false},
        {"sh(elwpkh(" + key + "))", false},
        {"elcombo(" + key + ")", false},
        {"elraw(00)", false},
        {"el(" + key + ")", false},
    };
    for (const auto& c : cases) {
        auto parsed = Descriptor::parse(c.text);
        EXPECT_EQ(parsed.has_value(), c.valid) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->dialect, descriptor::Dialect::Elements);
            // The prefix has to survive printing, or the text would read back as a Bitcoin
            // descriptor.
            EXPECT_EQ(parsed->to_string_without_checksum(), c.text);
        }
    }
}

}  // namespace
