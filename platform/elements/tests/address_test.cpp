/*
 * Checks that addresses are built, printed, parsed and refused as expected on Liquid, its testnet
 * and Elements regtest. Two tests start from published ELIP vectors that give descriptors or view
 * keys instead of scripts, so helpers read the descriptor text, rebuild the script and derive the
 * blinding key for it; the resulting address must equal the listed one. The others take generated
 * vectors or texts written here and cover the round trip, the wrong network, malformed texts and
 * scripts without an address. Each test loads its own vectors and shares no state with the others.
 */
#include "platform/elements/src/address.h"

#include <gtest/gtest.h>

#include "platform/base/src/hex.h"
#include "platform/bitcoin/src/extended_key.h"
#include "platform/bitcoin/src/slip77.h"
#include "platform/codec/src/base58.h"
#include "platform/elements/src/blinding_key.h"
#include "platform/secp/src/taproot.h"
#include "testing/support/vector_loader/src/vector_loader.h"

namespace {

using elements::Address;
using elements::Error;
using elements::Network;
using elements::Script;
using vector_loader::hex;
using vector_loader::load;

// Any name but the first two gives regtest, so vectors for a further network need a branch of
// their own here.
Network network_named(const std::string& name) {
    if (name == "mainnet") return Network::Liquid;
    if (name == "testnet") return Network::LiquidTestnet;
    return Network::ElementsRegtest;
}

secp::PublicKey public_key(const nlohmann::json& text) {
    auto key = secp::PublicKey::parse(hex(text));
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and do not
    // compile in a function that returns one.
    EXPECT_TRUE(key);
    return *key;
}

TEST(Address, GeneratedAddressesOfEveryNetworkAndKind) {
    const auto vectors = load("liquid-generated/addresses.json");
    for (const auto& c : vectors["cases"]) {
        const Network network = network_named(c["network"]);
        const Script script(hex(c["script_pubkey"]));
        const secp::PublicKey key = public_key(c["blinding_public_key"]);
        const std::string confidential = c["confidential_address"];
        const std::string unconfidential = c["unconfidential_address"];
        // Names the address in the failure messages of this round, which would otherwise not tell
        // which vector failed.
        SCOPED_TRACE(confidential);

        auto address = Address::from_script(script, key, network);
        ASSERT_TRUE(address);
        EXPECT_EQ(address->to_string(), confidential);
        EXPECT_EQ(address->to_unconfidential().to_string(), unconfidential);

        auto parsed = Address::parse(confidential, network);
        ASSERT_TRUE(parsed) << parsed.error().what();
        EXPECT_EQ(parsed->script_pubkey(), script);
        EXPECT_EQ(parsed->blinding_key(), key);
        EXPECT_EQ(*parsed, *address);

        auto plain = Address::parse(unconfidential, network);
        ASSERT_TRUE(plain) << plain.error().what();
        EXPECT_EQ(plain->script_pubkey(), script);
        EXPECT_FALSE(plain->is_confidential());
        // The unconfidential text does not carry the key, so the parsed address equals the
        // original only once the key is put back.
        EXPECT_EQ(plain->with_blinding_key(key), *address);
    }
}

// The key of a descriptor vector as its text writes it: an extended key without derivation
// steps, a hex key, or a SLIP-77 master key.
struct ViewKey {
    // view_key_of sets exactly one of the three, and blinding_key_for relies on that.
    std::optional<secp::PublicKey> public_key;
    std::optional<secp::SecretKey> secret_key;
    std::optional<bitcoin::MasterBlindingKey> slip77;
};

ViewKey view_key_of(const std::string& text) {
    ViewKey out;
    if (text.starts_with("slip77(")) {
        // "slip77(" is 7 characters long, so the 64 hex digits of the 32-byte master key start at
        // offset 7.
        auto master = base::from_hex_fixed<base::ByteArray<32>>(text.substr(7, 64));
        out.slip77 = bitcoin::MasterBlindingKey{base::Secret<base::ByteArray<32>>(*master)};
    } else if (text.starts_with("xpub")) {
        out.public_key = bitcoin::Xpub::parse(text)->public_key();
    } else if (text.starts_with("xprv")) {
        // The parsed Xpriv is a temporary that ends with this statement, so the result takes a
        // clone of its key.
        out.secret_key = bitcoin::Xpriv::parse(text)->private_key().clone();
    } else if (text.size() == 66) {
        // 66 hex digits are the 33 bytes of a compressed public key. Whatever fits none of the
        // tested forms is read as a secret key below.
        out.public_key = *secp::PublicKey::parse(*base::from_hex(text));
    } else {
        out.secret_key = *secp::SecretKey::parse(*base::from_hex(text));
    }
    return out;
}

// Each way takes the script, as blinding keys are derived per script. The secret view key goes
// through the derived private key, the public one straight to the derived public key. The public
// key comes last and is used without a test, because view_key_of has set it when the other two are
// empty.
secp::PublicKey blinding_key_for(const ViewKey& view, const Script& script) {
    if (view.slip77) return view.slip77->blinding_private_key(script)->public_key();
    if (view.secret_key)
        return elements::elip150_blinding_key(*view.secret_key, script)->public_key();
    return *elements::elip150_blinding_public_key(*view.public_key, script);
}

secp::PublicKey key_of(const std::string& text) {
    // The xpub's own key is used, with no derivation step.
    if (text.starts_with("xpub")) return bitcoin::Xpub::parse(text)->public_key();
    return *secp::PublicKey::parse(*base::from_hex(text));
}

// The script of the single-key descriptors that the vectors use, taproot with Liquid's tweak.
Script script_of(const std::string& descriptor) {
    // Returns the text between `open` and the first closing parenthesis. In "elsh(wpkh(KEY))" the
    // opening is 10 characters long and the first ')' follows KEY directly, so the outer one needs
    // no handling.
    const auto inner = [&](std::string_view open) {
        return descriptor.substr(open.size(), descriptor.find(')') - open.size());
    };
    if (descriptor.starts_with("elpkh(")) {
        return bitcoin::p2pkh_script(crypto::hash160(key_of(inner("elpkh(")).serialize().span()));
    }
    if (descriptor.starts_with("elwpkh(")) {
        return bitcoin::p2wpkh_script(crypto::hash160(key_of(inner("elwpkh(")).serialize().span()));
    }
    if (descriptor.starts_with("elsh(wpkh(")) {
        // Two hashes are nested here: the key's hash makes the 22-byte witness script, and the
        // hash of that script is what the P2SH output pays to.
        const Script witness =
            bitcoin::p2wpkh_script(crypto::hash160(key_of(inner("elsh(wpkh(")).serialize().span()));
        return bitcoin::p2sh_script(crypto::hash160(witness.span()));
    }
    EXPECT_TRUE(descriptor.starts_with("eltr(")) << descriptor;
    // Taproot keeps only the x coordinate of the key. These descriptors have no script tree, so
    // the output key is tweaked with no merkle root.
    const auto internal = secp::XOnlyPublicKey::from_public_key(key_of(inner("eltr(")));
    return bitcoin::p2tr_script(
        secp::taproot_output_key(secp::kElementsTapTweakTag, internal.key, std::nullopt)->key);
}

// Every valid confidential descriptor of the view-key vectors gives its listed addresses; the
// same script and key make addresses of the other networks that read back to both.
TEST(Address, ConfidentialDescriptorVectors) {
    const auto vectors = load("elips/elip-0150/test-vectors.json");
    int checked = 0;
    for (const auto& c : vectors["cases"]) {
        std::string confidential, unconfidential;
        for (const auto& child : c["children"]) {
            if (child["label"] == "Confidential address") confidential = child["values"][0];
            if (child["label"] == "Unconfidential address") unconfidential = child["values"][0];
        }
        // A case that lists no confidential address has nothing to compare with.
        if (confidential.empty()) continue;
        SCOPED_TRACE(confidential);
        const std::string text = c["values"][0];
        // The last ')' closes "ct(", so anything after it is dropped. "ct(KEY,elpkh(KEY2))" leaves
        // "KEY,elpkh(KEY2)".
        const std::string body = text.substr(3, text.rfind(')') - 3);  // inside "ct(...)"
        // The split is at the comma before the descriptor; taking the rest from comma + 1 keeps
        // the "el" that script_of expects.
        const std::size_t comma = body.find(",el");
        const ViewKey view = view_key_of(body.substr(0, comma));
        const Script script = script_of(body.substr(comma + 1));
        const secp::PublicKey key = blinding_key_for(view, script);

        auto address = Address::from_script(script, key, Network::Liquid);
        ASSERT_TRUE(address);
        EXPECT_EQ(address->to_string(), confidential);
        EXPECT_EQ(address->to_unconfidential().to_string(), unconfidential);
        // The vectors list Liquid addresses only, so for the other networks the check is that the
        // text parses back to the same script and key.
        for (Network network : elements::kNetworks) {
            const std::string other = Address::from_script(script, key, network)->to_string();
            auto back = Address::parse(other, network);
            ASSERT_TRUE(back) << other;
            EXPECT_EQ(back->script_pubkey(), script);
            EXPECT_EQ(back->blinding_key(), key);
        }
        ++checked;
    }
    // Guards against passing with nothing compared, as would happen if the labels in the file no
    // longer matched.
    EXPECT_EQ(checked, 14);
}

// The derived view key of each descriptor gives the first address the vectors list.
TEST(Address, DerivedViewKeyVectorsGiveTheirFirstAddress) {
    const auto vectors = load("elips/elip-0151/test-vectors.json");
    const std::string xpub =
        "xpub661MyMwAqRbcFkPHucMnrGNzDwb6teAX1RbKQmqtEF8kK3Z7LZ59qafCjB9eCRLiTVG3uxBxgKvRgbubRhqSKX"
        "nGGb1aoaqLrpMBDrVxga8";
    // The paths have unhardened steps only, since a public extended key can derive no others.
    const auto derive = [&](std::string_view path) {
        return bitcoin::Xpub::parse(xpub)
            ->derive(*bitcoin::DerivationPath::parse(path))
            ->public_key();
    };
    // A 2-of-2 witness script. P2WSH pays to its single SHA-256, where the key-hash forms use
    // hash160.
    const auto wsh_multi = [](const secp::PublicKey& a, const secp::PublicKey& b) {
        const Script witness = *bitcoin::multisig_script(2, {a, b});
        return bitcoin::p2wsh_script(crypto::sha256(witness.span()));
    };
    // The first address is the first path of each multipath step at index 0.
    const Script scripts[] = {
        bitcoin::p2wpkh_script(crypto::hash160(derive("0/0").serialize().span())),
        bitcoin::p2wpkh_script(crypto::hash160(derive("0/0").serialize().span())),
        wsh_multi(derive("0/0"), derive("0/0/0")),
        wsh_multi(derive("0/0"), derive("0/1/0")),
    };
    // Advances only for cases that list a first address, so `scripts` must hold one entry for each
    // of those, in the order of the file.
    std::size_t index = 0;
    for (const auto& c : vectors["cases"]) {
        std::string view_key, first_address;
        for (const auto& child : c["children"]) {
            if (child["label"] == "Derived descriptor blinding key") view_key = child["values"][0];
            if (child["label"] == "First address") first_address = child["values"][0];
        }
        if (first_address.empty()) continue;
        // Ends the test before `scripts` is read past its end when the file has more cases than
        // scripts; the check after the loop finds too few.
        ASSERT_LT(index, std::size(scripts));
        const auto view = secp::SecretKey::parse(*base::from_hex(view_key));
        // The blinding key depends on the script as well as on the view key, so the first two
        // entries, though the same script, give different addresses if their view keys differ.
        const auto key = elements::elip150_blinding_key(*view, scripts[index])->public_key();
        EXPECT_EQ(Address::from_script(scripts[index], key, Network::Liquid)->to_string(),
                  first_address);
        ++index;
    }
    EXPECT_EQ(index, std::size(scripts));
}

TEST(Address, NamesBothNetworksForAnAddressOfAnother) {
    const auto vectors = load("liquid-generated/addresses.json");
    const auto& c = vectors["cases"][0];
    // The message expected below names Liquid as the address's network, so the first vector has to
    // be a mainnet one.
    ASSERT_EQ(c["network"], "mainnet");
    // Both forms are tried, because a confidential and an unconfidential address mark their
    // network with different prefixes.
    for (const std::string& text : {c["confidential_address"].get<std::string>(),
                                    c["unconfidential_address"].get<std::string>()}) {
        auto address = Address::parse(text, Network::LiquidTestnet);
        ASSERT_FALSE(address);
        EXPECT_EQ(address.error().kind, Error::Kind::WrongNetwork);
        EXPECT_EQ(address.error().what(), "the address is for Liquid, not for Liquid testnet");
    }
    // No blinding key is given below, so the regtest address is an unconfidential one.
    const Script p2sh = bitcoin::p2sh_script(crypto::Hash20{});
    auto regtest = Address::parse(
        Address::from_script(p2sh, std::nullopt, Network::ElementsRegtest)->to_string(),
        Network::Liquid);
    ASSERT_FALSE(regtest);
    EXPECT_EQ(regtest.error().what(), "the address is for Elements regtest, not for Liquid");
}

TEST(Address, RefusesTextsOfNoLiquidAddress) {
    const auto vectors = load("liquid-generated/addresses.json");
    std::string flipped = vectors["cases"][0]["confidential_address"];
    // The new last character always differs from the old one. Both 'q' and 'p' belong to the
    // base58 and the bech32 alphabets, so the text fails by its checksum and not by an invalid
    // character.
    flipped.back() = flipped.back() == 'q' ? 'p' : 'q';
    // A confidential address whose key bytes are no point: x = 0 has none.
    base::Bytes payload{12, 39, 0x02};
    // Fills up to 55 bytes: two prefix bytes, a 33-byte key that starts with 0x02, and 20 bytes
    // for the hash. The checksum is made over this payload, so parsing gets past it and fails at
    // the key.
    payload.resize(3 + 32 + 20, 0x00);
    const std::string no_point = codec::base58check_encode(payload);
    struct Case {
        std::string text;
        std::string error;
    };
    // Each text must fail at its own check with exactly this message, so rewording an error means
    // changing it here too. The 1001 characters are all valid base58 digits and are refused for
    // their length alone.
    const Case cases[] = {
        {"", "invalid address: invalid length 0"},
        {"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4",
         "invalid address: the prefix \"bc\" is of no Liquid network"},
        {"not an address", "invalid address: invalid character ' ' at position 3"},
        {std::string(1001, '1'), "invalid address: invalid length 1001"},
        {"1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2", "invalid address: unknown version byte 0"},
        {flipped, "invalid address: invalid checksum"},
        {no_point, "invalid address: the blinding key is not a public key"},
    };
    for (const auto& c : cases) {
        // No network is passed, so the refusal comes from the text itself and not from a mismatch
        // of networks.
        auto address = Address::parse(c.text);
        ASSERT_FALSE(address) << c.text;
        EXPECT_EQ(address.error().kind, Error::Kind::InvalidAddress) << c.text;
        EXPECT_EQ(address.error().what(), c.error) << c.text;
    }
}

TEST(Address, ScriptsWithoutAnAddressForm) {
    // An empty script, a data output and a malformed witness program: version 0 allows programs of
    // 20 or 32 bytes only.
    const Script scripts[] = {
        Script(), bitcoin::op_return_script(base::Bytes{1, 2, 3}),
        Script(*base::from_hex("0012" + std::string(36, '1'))),  // version 0 of 18 bytes
    };
    for (const auto& script : scripts) {
        auto address = Address::from_script(script, std::nullopt, Network::Liquid);
        ASSERT_FALSE(address);
        EXPECT_EQ(address.error().kind, Error::Kind::NoAddressForm);
    }
    // A witness version the network does not use yet still has its address.
    const Script future(*base::from_hex("5220" + std::string(64, 'a')));
    // 0x52 is OP_2 and 0x20 pushes 32 bytes, which the 64 digits 'a' supply: a witness program of
    // version 2. The address must give back the same script.
    EXPECT_EQ(Address::from_script(future, std::nullopt, Network::Liquid)->script_pubkey(), future);
}

}  // namespace
