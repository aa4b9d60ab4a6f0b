// The AMP0 software signer, the login text and the watch-only credentials, against values worked
// out apart from this code for the BIP-39 phrase "abandon … about" and the built-in placeholder
// domain and gait-path label.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/src/hex.h"
#include "platform/bitcoin/src/signed_message.h"
#include "platform/secp/src/ecdsa.h"
#include "velmarin_wallet/src/amp0/login_message.h"
#include "velmarin_wallet/src/amp0/service.h"
#include "velmarin_wallet/src/amp0/service_key.h"
#include "velmarin_wallet/src/amp0/sw_signer.h"
#include "velmarin_wallet/tests/amp0_wallet_keys.h"
#include "zorv_purse/src/descriptor.h"

namespace {

namespace amp0 = velmarin_wallet::amp0;
using velmarin_wallet::network::Network;

using amp0_keys::kGaitPath;
using amp0_keys::kPhrase;
constexpr std::string_view kBlindingKey = amp0_keys::kWalletBlindingKey;
constexpr std::string_view kLoginKey =
    "02a33236f0e536810ca598e650f2e5079cee9ba6a2ae6924bc81c046b2bb944fe7";

// Each call parses the phrase again and builds a fresh signer. The parse result is dereferenced
// unchecked, which holds only while kPhrase is valid.
amp0::sw_signer::SwSigner signer(Network network) {
    return amp0::sw_signer::SwSigner(*bitcoin::Mnemonic::parse(kPhrase), network);
}

// One row of expected values per network. The version bytes inside an extended key make the same
// key read differently, as xpub on mainnet and tpub on testnet, so each network needs its own
// texts.
struct Golden {
    Network network;
    std::string master;
    std::string gait_xpub;
    std::string login_address;  // of the master key
    std::string account1;
    std::string service1;  // the service's key of subaccount 1 along kGaitPath
    // Same network and pointer 1, but with no gait path, so only the steps 3 and 1 are taken
    // instead of 34.
    std::string service_empty_gait;
};

// The order matters: other tests take index 0 as mainnet and index 1 as testnet, so a new row
// belongs at the end.
const Golden kGolden[] = {
    {Network::Mainnet,
     "xpub661MyMwAqRbcFkPHucMnrGNzDwb6teAX1RbKQmqtEF8kK3Z7LZ59qafCjB9eCRLiTVG3uxBxgKvRgbubRhqSKXnGG"
     "b1aoaqLrpMBDrVxga8",
     "xpub68jrRzQopSiEKzfJvBYjuk4dcWBRF3fxFcTzAPnrCjnvq8trKUMfJbLYmLjaroYQPopvsjMU3n2nznyhu4oqq9Tpe"
     "GxKpZukrwbaMg6SGg1",
     "Q7pXrEEYELgx36vacj4su6LFum7weLVqCT",
     "xpub6AQEihcjEbwGnnsCnXuUTHwNz1K4Hy9S5YJW17eJeBV5ZcnSES2JQfoB39z86kHcoRJQ99GxYPcrCQQ7xVWBpQbzy"
     "bVwyxMW4opzKoKz2Jq",
     "xpub7CxcB7RovV3NnCEkd8eyyigJdvkKFKrFMtBsy27G3ZRYFp1jnEMtqZAEze3zZdi3bCBUFDK83sATnStVopLeuBvtf"
     "55Qmpfk9rgLfEBinag",
     "xpub6A29YE1XDcJsHQkKwbuCEj9GexQJqgGfEykUhB6VaqLhDH2wwtipZuouJAM3MwpDGz1nn9E2ZGAG4zPZX6LwzQapi"
     "gf6PUkipSTvzqSDdA8"},
    {Network::Testnet,
     "tpubD6NzVbkrYhZ4XYa9MoLt4BiMZ4gkt2faZ4BcmKu2a9te4LDpQmvEz2L2yDERivHxFPnxXXhqDRkUNnQCpZggCyEZL"
     "BktV7VaSmwayqMJy1s",
     "tpubD97UxEEVXifgbnrANNXq7fPzwdH5ESB1oF4HWwqzYeYpaRZZPhCkT31P1NpNPJVeBiMqVJsLasrqgyUKHvf5iav7h"
     "shdW6ZzSuBz7jHHy7o",
     "FfisAwyVKYxYrzzm6v5BiTcjhAi8fKm7Fx",
     "tpubDAmsEwSQwstj4b44EitZfDGkK8QiHMeVdAtoMfhSz6EyJuT9JesPZ7U1HC4udFErbKqJkinq5VSttatjMMMRhr4J3"
     "CFFfV1jemRQ5qDnL4e",
     "tpubECtXR2To8U3ncq5FQHtMoWMZSb77E4npNBC3DmuA8BASupVBZyi83iBNrHmsij3TGbYwtbpfqNkFLHDku5BFi6XcS"
     "DuLD4uKD31ZuLoZooY",
     "tpubDALz1QmoLqXWQotpUzURSH2BEQyeCcEkdLmWg53M64epPFz9Y1jFjT4r1Qtvzox6ygdCWWFtuT94srQnyMAjmDYMD"
     "6MMTjiPP8rpNvJ8U2t"},
};

TEST(Amp0Signer, SignerDataLoginAddressAndGaitPath) {
    for (const auto& g : kGolden) {
        SCOPED_TRACE(velmarin_wallet::network::to_string(g.network));
        const auto data = signer(g.network).signer_data();
        EXPECT_EQ(data.master_xpub.to_string(), g.master);
        EXPECT_EQ(data.master_xpub.depth(), 0);
        EXPECT_EQ(data.gait_path_xpub.to_string(), g.gait_xpub);
        EXPECT_EQ(data.gait_path_xpub.depth(), 1);
        // 0x80004741 is 0x80000000 + 18241, so this is hardened child 18241, which can be derived
        // only from the private master key.
        EXPECT_EQ(data.gait_path_xpub.child_number().to_u32(), 0x80004741u);
        // The parent of a depth 1 key is the master key, so this is the master's own fingerprint.
        // Version bytes do not enter it, hence one value for both networks.
        EXPECT_EQ(data.gait_path_xpub.parent_fingerprint().to_string(), "73c5da0a");
        EXPECT_EQ(base::to_hex(data.master_blinding_key.key.expose().span()), kBlindingKey);
        EXPECT_EQ(amp0::login_address(data.master_xpub, g.network), g.login_address);
        EXPECT_EQ(amp0::gait_path(data.gait_path_xpub), kGaitPath);
    }
    // Regtest keys are test-network keys, like testnet's.
    EXPECT_EQ(signer(Network::Regtest).signer_data().master_xpub.to_string(), kGolden[1].master);
}

TEST(Amp0Signer, AccountXpubIsTheHardenedSubaccountKey) {
    for (const auto& g : kGolden) {
        // A request type goes in and the response type of the same name comes out; std::get throws
        // if the signer answered with another kind.
        const auto answer = signer(g.network).respond(amp0::signer_request::AccountXpub{1});
        const auto& xpub = std::get<amp0::signer_response::AccountXpub>(answer).xpub;
        ASSERT_TRUE(xpub.has_value());
        EXPECT_EQ(xpub->to_string(), g.account1);
        EXPECT_EQ(xpub->depth(), 2);
        // This is 2^31 + 1: the signer adds the hardened bit itself, so callers pass the bare
        // pointer 1.
        EXPECT_EQ(xpub->child_number().to_u32(), 0x80000001u);
    }
    // No hardened child exists past 2^31 - 1: a failure text, never a wrapped index.
    const auto answer =
        signer(Network::Mainnet).respond(amp0::signer_request::AccountXpub{0x80000000});
    // The pointer 0x80000000 is 2^31, the first value that already occupies the hardened bit, and
    // the text prints it in decimal as it was asked for.
    EXPECT_EQ(std::get<amp0::signer_response::AccountXpub>(answer).xpub.error(),
              "subaccount pointer 2147483648 is out of range");
}

// The signature is plain RFC 6979 (a high R here, 71 bytes of DER), low S, the same each time,
// and the login key m/1195487518 (unhardened) verifies it over the login text.
TEST(Amp0Signer, SignsTheLoginTextOfAChallenge) {
    struct Case {
        std::string challenge;
        // Hex of the DER bytes, with no sighash byte after them. In the first case 3045 announces
        // 69 bytes, so 71 in all, and R has a leading zero byte because it starts with 0x86; in
        // the second R starts with 0x31 and needs none.
        std::string der;
    };
    const Case cases[] = {
        {"0123456789abcdef",
         "3045022100863f16783be5d88aec5886745dc84259791df48d9e85a59154cd67381da1010a02200f87ee53"
         "149ac3ade065390e8ee75faaa9a4a55f74764709722d80f1cd4c614b"},
        {"",
         "30440220315e34e54c55caac5046e84518a928c0a3570b87ed3840556733b5e29b85894702205a7b0a914d"
         "b7c85482ccdd1773979cd3d7e7995878829bbcb5e42e7ca9b84684"},
    };
    const auto login_key = *secp::PublicKey::parse(*base::from_hex(kLoginKey));
    // The same DER text is expected on both networks, since neither the signing key nor the login
    // text depends on the network.
    for (const auto& network : {Network::Mainnet, Network::Testnet}) {
        const auto sw = signer(network);
        for (const auto& c : cases) {
            const auto answer = sw.respond(amp0::signer_request::SignChallenge{c.challenge});
            const auto& text = std::get<amp0::signer_response::SignChallenge>(answer).signature;
            ASSERT_TRUE(text.has_value());
            EXPECT_EQ(*text, c.der);
            // Asking the same signer a second time must not change the signature, as a random
            // nonce would.
            EXPECT_EQ(std::get<amp0::signer_response::SignChallenge>(
                          sw.respond(amp0::signer_request::SignChallenge{c.challenge}))
                          .signature,
                      *text);
            const auto signature = *secp::EcdsaSignature::parse_der(*base::from_hex(*text));
            // This passes as long as the signer and login_message() agree on the text; the
            // comparison with c.der is what pins the text itself.
            EXPECT_TRUE(secp::verify_ecdsa(
                signature, bitcoin::signed_message_hash(amp0::login_message(c.challenge)),
                login_key));
        }
    }
}

TEST(Amp0LoginMessage, DomainSixSpacesLoginAndTheChallengeUntouched) {
    EXPECT_EQ(amp0::login_message(""), "amp0-sv.invalid      login ");
    // The leading space and the final newline both survive. Trimming either would make the
    // signature cover other bytes than the challenge that was sent.
    EXPECT_EQ(amp0::login_message(" a b\n"), "amp0-sv.invalid      login  a b\n");
    EXPECT_EQ(amp0::gait_path_label().size(), 30u);
}

TEST(Amp0Credentials, DeriveFromTheBlindingKeyAlone) {
    const auto data = signer(Network::Mainnet).signer_data();
    const auto credentials =
        amp0::watch_only_credentials::from_blinding_key(data.master_blinding_key);
    // The username is "vlmr_" and 20 hex digits, which is 10 derived bytes; the password is 32 hex
    // digits, which is 16 bytes.
    EXPECT_EQ(credentials.username, "vlmr_96507b8e154d2d7aadc3");
    EXPECT_EQ(credentials.password.expose(), "e67267c1d512b50fb7c916ebda217f02");
    // Testnet keys, same blinding key: the same login.
    EXPECT_EQ(amp0::watch_only_credentials::from_blinding_key(
                  signer(Network::Testnet).signer_data().master_blinding_key),
              credentials);
    // The derivation is HKDF-SHA256 with an empty salt, whose first bytes the credentials show.
    const auto user = amp0::watch_only_credentials::derive(
        data.master_blinding_key.key.expose(), amp0::watch_only_credentials::kUsernameLabel);
    EXPECT_EQ(base::to_hex(user.expose().span()).substr(0, 20), "96507b8e154d2d7aadc3");
}

TEST(Amp0ServiceKey, PathOfTheGaitPathInSixteenBitSteps) {
    // Only the first pair and the very last byte are set, which shows both the byte order and
    // where the last step lands.
    base::Bytes gait(64, 0);
    gait[0] = 0x12;
    gait[1] = 0x34;
    gait[63] = 0xff;
    const auto path = amp0::service_path(gait, 1);
    // 34 is the leading 3, then 32 steps for the 64 bytes, then the pointer.
    ASSERT_EQ(path.size(), 34u);
    EXPECT_EQ(path[0], 3u);
    // Big-endian: 0x12 * 256 + 0x34 = 4660. A step made of two bytes is at most 65535, so it stays
    // below 2^31 and is never hardened, which derivation from a public key needs.
    EXPECT_EQ(path[1], 4660u);
    EXPECT_EQ(path[2], 0u);
    EXPECT_EQ(path[32], 0x00ffu);
    EXPECT_EQ(path[33], 1u);
    EXPECT_EQ(amp0::service_path({}, 7), (std::vector<std::uint32_t>{3, 7}));
}

TEST(Amp0ServiceKey, DerivesTheServiceKeyOfASubaccount) {
    for (const auto& g : kGolden) {
        SCOPED_TRACE(velmarin_wallet::network::to_string(g.network));
        const auto key = amp0::derive_service_xpub(g.network, kGaitPath, 1);
        ASSERT_TRUE(key.has_value()) << key.error().what();
        EXPECT_EQ(key->to_string(), g.service1);
        EXPECT_EQ(key->depth(), 34);
        EXPECT_EQ(amp0::derive_service_xpub(g.network, "", 1)->to_string(), g.service_empty_gait);
    }
    struct Case {
        Network network;
        std::string gait;
        std::uint32_t pointer;
        std::string error;
    };
    // "abc" has an odd number of digits and "zz" has no hex digits, so both fail in decoding;
    // "abcdef" decodes to 3 bytes and fails on size, while an empty gait path is accepted. The
    // last row therefore fails on its pointer, 2^31, one past the largest unhardened index.
    const Case errors[] = {
        {Network::Mainnet, "abc", 1, "protocol error: invalid gait_path"},
        {Network::Mainnet, "zz", 1, "protocol error: invalid gait_path"},
        {Network::Mainnet, "abcdef", 1, "protocol error: invalid gait_path size"},
        // No regtest service in this process's environment.
        {Network::Regtest, "", 1, "protocol error: no service key for the network"},
        {Network::Testnet, "", 0x80000000,
         "protocol error: service xpub derivation failed: invalid child number 2147483648: an "
         "index must be below 2^31"},
    };
    for (const auto& e : errors) {
        const auto key = amp0::derive_service_xpub(e.network, e.gait, e.pointer);
        ASSERT_FALSE(key.has_value()) << e.gait;
        EXPECT_EQ(key.error().what(), e.error) << e.gait;
    }
}

// The login writes the service key bare, so its descriptor is not AMP0-shaped and derives the
// addresses the session checks. Written with the service key's 34-step origin it is, and the
// purse refuses to derive its addresses.
TEST(Amp0ServiceKey, TheLoginDescriptorIsNotAmp0ShapedAndDerivesAddresses) {
    const auto& g = kGolden[0];
    const auto data = signer(Network::Mainnet).signer_data();
    const std::string bare = amp0::account_descriptor_text(
        data.master_blinding_key, *bitcoin::Xpub::parse(g.service1), data.master_xpub.fingerprint(),
        1, *bitcoin::Xpub::parse(g.account1));
    const auto login = zorv_purse::descriptor::PurseDescriptor::from_str(bare);
    ASSERT_TRUE(login.has_value()) << login.error().what();
    EXPECT_FALSE(login->is_amp0());
    EXPECT_TRUE(login->address(1, elements::Network::Liquid).has_value());

    std::string origin = "[0557d83a";
    // The steps are written in decimal and unhardened, giving "[0557d83a/3/26617/46945" and so on
    // up to "/13519/1", since the gait path starts with 67f9 b761 and ends with 34cf.
    for (const auto step : amp0::service_path(*base::from_hex(kGaitPath), 1)) {
        origin += "/" + std::to_string(step);
    }
    std::string shaped = bare;
    // Replacing zero characters inserts, so the origin lands directly before the service key and
    // the rest stays as in bare. Were the key not found, replace() would throw on npos.
    shaped.replace(shaped.find(g.service1), 0, origin + "]");
    const auto amp0_shaped = zorv_purse::descriptor::PurseDescriptor::from_str(shaped);
    ASSERT_TRUE(amp0_shaped.has_value()) << amp0_shaped.error().what();
    EXPECT_TRUE(amp0_shaped->is_amp0());
    // The origin alone makes the difference: the keys are those of bare, yet address() now gives
    // no value.
    EXPECT_FALSE(amp0_shaped->address(1, elements::Network::Liquid).has_value());
}

}  // namespace
