/*
 * Checks the private and public blinding keys derived from a descriptor blinding key and a script,
 * for a SLIP-77 master key, a single view key, an extended view key and a bare public key. The
 * SLIP-77 results are compared with vectors loaded from a file, while the view key tests compare
 * derivations with one another. An extended view key is reduced to an equivalent single one, so
 * both must agree for the same script.
 */
#include "zorv_common/src/blinding_key.h"

#include <gtest/gtest.h>

#include "platform/base/src/hex.h"
#include "testing/support/vector_loader/src/vector_loader.h"

namespace zorv_common {
namespace {

bitcoin::Script script_of(const nlohmann::json& hex) {
    return bitcoin::Script(vector_loader::hex(hex));
}

// The hex must decode to a valid secret key, since both results are dereferenced at once.
std::shared_ptr<const secp::SecretKey> secret_of(std::string_view hex) {
    return std::make_shared<const secp::SecretKey>(*secp::SecretKey::parse(*base::from_hex(hex)));
}

// An absent key becomes a word that no hex text can equal, so a missing key shows up as a failed
// comparison.
std::string hex_of(const std::optional<secp::SecretKey>& key) {
    return key ? base::to_hex(key->expose().span()) : "none";
}

TEST(BlindingKeyTest, Slip77KeysGiveTheKeysOfTheVectors) {
    const auto vectors = vector_loader::load("liquid-generated/slip77.json");
    for (const auto& c : vectors["cases"]) {
        base::Secret<base::ByteArray<32>> master(
            vector_loader::fixed<base::ByteArray<32>>(c["master_blinding_key"]));
        const DescriptorBlindingKey key =
            Slip77Key{std::make_shared<const bitcoin::MasterBlindingKey>(
                bitcoin::MasterBlindingKey{std::move(master)})};
        for (const auto& s : c["scripts"]) {
            const auto script = script_of(s["script_pubkey"]);
            EXPECT_EQ(hex_of(derive_blinding_key(key, script)),
                      s["blinding_private_key"].get<std::string>());
            EXPECT_EQ(base::to_hex(derive_blinding_public_key(key, script)->serialize().span()),
                      s["blinding_public_key"].get<std::string>());
        }
    }
}

// A single view key is tweaked by each script; its public side is what addresses carry.
TEST(BlindingKeyTest, ViewKeysAreTweakedByTheScript) {
    const auto view = secret_of("c257103f6623f71c0c6549462f1eeda1eb77746e5f05dc6aa4ae6a9bca38a0e1");
    const DescriptorBlindingKey key = SingleViewKey{std::nullopt, view};
    const bitcoin::Script a(*base::from_hex("0014b7c64c32d9c37b30e024e7d028e0fc6b0c4c5a92"));
    // This script differs from the first in its last byte alone, 93 against 92, so different keys
    // show that the tweak depends on the script's final byte too.
    const bitcoin::Script b(*base::from_hex("0014b7c64c32d9c37b30e024e7d028e0fc6b0c4c5a93"));
    const auto for_a = derive_blinding_key(key, a);
    ASSERT_TRUE(for_a);
    EXPECT_NE(hex_of(for_a), hex_of(derive_blinding_key(key, b)));
    EXPECT_NE(for_a->expose(), view->expose());
    // The public derivation must reach the public key of the privately derived one, or outputs
    // blinded to an address could not be opened with the derived private key.
    EXPECT_EQ(derive_blinding_public_key(key, a), for_a->public_key());
}

constexpr std::string_view kViewXprv =
    "xprv9s21ZrQH143K28NgQ7bHCF61hy9VzwquBZvpzTwXLsbmQLRJ6iV9k2hUBRt5qzmBaSpeMj5LdcsHaXJvM7iFEivPry"
    "R"
    "cL8irN7Na9p65UUb";

ExtendedViewKey view_key(std::string_view steps) {
    auto key = descriptor::Key::parse(std::string(kViewXprv) + std::string(steps), 0,
                                      descriptor::KeyContext::Segwit);
    // ASSERT_TRUE cannot be used in a function that returns a value, so a parse failure is
    // recorded with EXPECT_TRUE.
    EXPECT_TRUE(key) << key.error().what();
    return ExtendedViewKey{*key};
}

SingleViewKey single(const secp::SecretKey& key) {
    return SingleViewKey{std::nullopt, std::make_shared<const secp::SecretKey>(key.clone())};
}

TEST(BlindingKeyTest, AnExtendedViewKeyIsTakenAlongItsSteps) {
    const auto xpriv = *bitcoin::Xpriv::parse(kViewXprv);
    const bitcoin::Script script(*base::from_hex("00145a61ff8eb7aaca3010db97ebda76121610b78096"));

    // Without steps, the key's own private key.
    EXPECT_EQ(hex_of(derive_blinding_key(view_key(""), script)),
              hex_of(derive_blinding_key(single(xpriv.private_key()), script)));

    // With steps, the key at the end of them, hardened steps included.
    const auto derived = xpriv.derive(*bitcoin::DerivationPath::parse("m/7h/3"));
    const auto stepped = derive_blinding_key(view_key("/7h/3"), script);
    EXPECT_EQ(hex_of(stepped), hex_of(derive_blinding_key(single(derived->private_key()), script)));
    // Rules out both sides ignoring the steps, in which case the comparison above would still
    // pass.
    EXPECT_NE(hex_of(stepped), hex_of(derive_blinding_key(single(xpriv.private_key()), script)));

    // A multipath step or a wildcard stands for no single key.
    EXPECT_EQ(derive_blinding_key(view_key("/<0;1>"), script), std::nullopt);
    EXPECT_EQ(derive_blinding_key(view_key("/*"), script), std::nullopt);
}

TEST(BlindingKeyTest, ABarePublicKeyGivesNoPrivateKey) {
    auto key =
        descriptor::Key::parse("02dce16018bbbb8e36de7b394df5b5166e9adb7498be7d881a85a09aeecf76b623",
                               0, descriptor::KeyContext::Segwit);
    ASSERT_TRUE(key) << key.error().what();
    const DescriptorBlindingKey bare = BareKey{*key};
    const bitcoin::Script script(*base::from_hex("00145a61ff8eb7aaca3010db97ebda76121610b78096"));
    // A private key cannot be computed from a public one, so this gives nullopt while the public
    // derivation below still succeeds.
    EXPECT_EQ(derive_blinding_key(bare, script), std::nullopt);
    EXPECT_TRUE(derive_blinding_public_key(bare, script));
}

TEST(BlindingKeyTest, BurnScriptIsOpReturnAlone) {
    // The whole script is one byte, with no data push after the opcode.
    EXPECT_EQ(burn_script().bytes, base::Bytes{0x6a});
}

}  // namespace
}  // namespace zorv_common
