/*
 * Drives AMP2 co-signed spends, and the finishing of signed transactions, through a running
 * account manager against a fake AMP2 service and a fake chain. The usual path is to build a
 * descriptor, pay and sync an account on it, put its coin into a create request, and check either
 * the finished transaction or the kind of error. An account must be synced before it can spend,
 * since the coin is taken from the account's own list. The service, its settings and the proxy
 * setting are fixture members, so a test can change them between calls.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/crypto/src/hash.h"
#include "platform/secp/src/ecdsa.h"
#include "platform/secp/src/keys.h"
#include "testing/fakes/fake_amp2/src/service.h"
#include "testing/fakes/fake_socks5/src/proxy.h"
#include "velmarin_wallet/src/zorv_mng/finish.h"
#include "velmarin_wallet/tests/zorv_mng_fixture.h"

namespace {

using namespace zorv_mng_fixture;
using velmarin_wallet::amp2::DescriptorKind;

// GoogleTest makes a new object for each test, so registrations, faults and a changed
// server_config_ do not carry over to the next one.
class Finish : public Manager {
protected:
    // server_config_ reads the key and URL from amp2_, so amp2_ has to stay declared before it:
    // members are initialised in the order of declaration.
    Finish()
        : server_config_{amp2_.server_key(), amp2_.base_url(), DescriptorKind::Bip87Slip77},
          descriptor_(descriptor_of()) {}

    // Joins the default signer's BIP87 key with the blinding part of its single-signature
    // descriptor, so the AMP2 account blinds with the same key expression as descriptor_.
    zorv_purse::descriptor::PurseDescriptor amp2_descriptor() {
        auto client = server_config_.client({});
        EXPECT_TRUE(client) << client.error().what();
        const auto user =
            signer().keyorigin_xpub(zorv_common::signer::AccountPurpose::Bip87, false);
        const auto text = descriptor_.to_string();
        // Cuts out the blinding expression: skips the three characters of "ct(" and ends with the
        // first ")" that a comma follows. In "ct(slip77(ab),elwpkh(...))" that bracket is at 12,
        // so the length is 12 + 1 - 3 = 10 and the result is "slip77(ab)".
        const auto blinding = text.substr(3, text.find("),") + 1 - 3);
        auto built = client->descriptor_from_str(*user, blinding);
        EXPECT_TRUE(built) << built.error().what();
        return built->descriptor();
    }
    // Pays 30,000 to receive address 0 and confirms it. The update then serves the builder's chain
    // and syncs; without it the account would list no coin.
    zm::AccountId funded(const zorv_purse::descriptor::PurseDescriptor& descriptor) {
        builder_.pay({pay_to(descriptor, Chain::External, 0, 30'000)});
        builder_.mine();
        const auto account = start(descriptor);
        update(account, electrum());
        return account;
    }
    // The amounts are balanced by hand: 10,000 to the recipient, 19,700 change and a fee of 300
    // use up the 30,000 from funded(). Signer and AMP2 settings stay unset for the test to add.
    zm::CreateTxRequest spend(zm::AccountId account, const elements::OutPoint& coin) {
        zm::CreateTxRequest request;
        request.inputs.push_back({account, coin});
        request.recipients.push_back(
            {address_of(descriptor_of(kOtherPhrase), 0), policy_asset(), 10'000});
        request.changes.push_back({account, policy_asset(), 19'700});
        request.fee = 300;
        return request;
    }
    // Needs an updated account: at() throws on an empty list, which ends the test.
    elements::OutPoint coin_of(zm::AccountId account) {
        return ok<zm::response::ListUtxos>(zm::request::ListUtxos{account}).utxos.at(0).outpoint;
    }
    // Returns the raw result so that a test can look into a failure, where ok() would throw.
    zm::Result create(zm::CreateTxRequest request) {
        return call(
            zm::request::CreateTx{std::make_unique<zm::CreateTxRequest>(std::move(request))});
    }
    zm::Result amp2_register(const zorv_purse::descriptor::PurseDescriptor& descriptor) {
        return call(zm::request::Amp2Register{
            server_config_, std::make_unique<zorv_purse::descriptor::PurseDescriptor>(descriptor)});
    }

    fake_amp2::Service amp2_;
    velmarin_wallet::amp2::Server server_config_;
    zorv_purse::descriptor::PurseDescriptor descriptor_;
};

TEST_F(Finish, RegistersTheAmp2AccountsOwnDescriptorText) {
    const auto descriptor = amp2_descriptor();
    const auto wid = ok<zm::response::Amp2Register>(zm::request::Amp2Register{
        server_config_, std::make_unique<zorv_purse::descriptor::PurseDescriptor>(descriptor)});
    // The service must get the descriptor text unchanged, and the caller must get the id the
    // service recorded with it.
    ASSERT_EQ(amp2_.registered().size(), 1u);
    EXPECT_EQ(amp2_.registered()[0].first, descriptor.to_string());
    EXPECT_EQ(wid.wid, amp2_.registered()[0].second);

    // An incomplete key text in the settings. The descriptor is the one accepted above, so the
    // refusal comes from the settings alone.
    server_config_.keyorigin_xpub = "[00000000]xpub";
    const auto refused = amp2_register(descriptor);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(std::holds_alternative<zorv_purse::error::Generic>(refused.error().kind));
}

TEST_F(Finish, HasAnAmp2SpendCoSignedAndFinalised) {
    const auto account = funded(amp2_descriptor());
    auto request = spend(account, coin_of(account));
    // With AMP2 settings and a signer in the request, creation runs through to a Final
    // transaction. The FinishPset test gives neither and gets an Unsigned one.
    request.amp2 = zm::Amp2Params{server_config_, account};
    request.signer = signer();
    auto created = ok<zm::response::CreateTx>(
        zm::request::CreateTx{std::make_unique<zm::CreateTxRequest>(std::move(request))});
    auto* final_tx = std::get_if<zm::created_tx::Final>(&created.tx);
    ASSERT_NE(final_tx, nullptr) << created.tx.index();
    EXPECT_EQ(amp2_.signed_counts(), std::vector<std::size_t>{1});
    ASSERT_EQ(final_tx->tx.inputs.size(), 1u);
    const auto& witness = final_tx->tx.inputs[0].witness.script_witness;
    // A multisignature check in Script takes one item more than its signatures, and that item must
    // be empty: 1 + 2 signatures + 1 script = 4.
    ASSERT_EQ(witness.size(), 4u) << "the empty item, both signatures, the script";
    EXPECT_TRUE(witness[0].empty());
}

TEST_F(Finish, ReportsEachFaultOfTheAmp2Service) {
    const auto account = funded(amp2_descriptor());
    // Pairs one fault of the service with a check for the error kind it must lead to, so the
    // faults stay distinguishable for callers.
    struct Case {
        const char* name;
        fake_amp2::Faults faults;
        std::function<bool(const zm::Error&)> kind;
    };
    const std::vector<Case> cases = {
        {"nothing signed",
         {.unchanged_pset = true},
         [](const zm::Error& e) {
             return std::holds_alternative<zorv_purse::error::Amp2NoSigsAdded>(e.kind);
         }},
        {"signed by another key",
         {.wrong_key = true},
         [](const zm::Error& e) {
             return std::holds_alternative<zorv_purse::error::PsetValidationError>(e.kind);
         }},
        // The raised amount no longer matches its blind proof, so the answer does not read.
        {"a changed output",
         {.change_output = true},
         [](const zm::Error& e) {
             return std::holds_alternative<zorv_purse::error::ElementsPsetParse>(e.kind);
         }},
        {"an error status",
         {.answer = fake_http::Response{.status = 500, .body = "down"}},
         [](const zm::Error& e) {
             return std::holds_alternative<zorv_purse::error::Amp2HttpError>(e.kind);
         }},
    };
    // One account serves all the cases, because a failed attempt leaves its coin listed. The
    // request is built anew each round since create() consumes it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        amp2_.set_faults(c.faults);
        auto request = spend(account, coin_of(account));
        request.amp2 = zm::Amp2Params{server_config_, account};
        request.signer = signer();
        const auto result = create(std::move(request));
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(c.kind(result.error())) << result.error().debug();
    }
}

TEST_F(Finish, MakesBothAmp2CallsThroughTheProxyInEffect) {
    const auto descriptor = amp2_descriptor();
    const auto account = funded(descriptor);
    fake_socks5::Proxy proxy;
    // Set after funding, so the two requests counted below are the registration and the
    // co-signing, with nothing from the set-up. The manager reads proxy_ through a callback and
    // needs no restart.
    proxy_ = *zm::ProxyAddress::parse("127.0.0.1:" + std::to_string(proxy.port()));
    ASSERT_TRUE(amp2_register(descriptor).has_value());
    auto request = spend(account, coin_of(account));
    request.amp2 = zm::Amp2Params{server_config_, account};
    request.signer = signer();
    ASSERT_TRUE(create(std::move(request)).has_value());
    const auto asked = proxy.requests();
    ASSERT_EQ(asked.size(), 2u);
    for (const auto& r : asked) EXPECT_EQ(r.port, amp2_.port());
}

TEST_F(Finish, FinishPsetFinalisesWithoutTheAmp2ServiceAndRefusesBadSignatures) {
    const auto account = funded(descriptor_);
    const auto coin = coin_of(account);
    // No signer is given, so creation stops at an unsigned pset, which the test then signs itself.
    auto created = ok<zm::response::CreateTx>(
        zm::request::CreateTx{std::make_unique<zm::CreateTxRequest>(spend(account, coin))});
    auto pset = std::get<zm::created_tx::Unsigned>(created.tx).tx->pset;
    ASSERT_EQ(*signer().sign(pset), 1u);

    // A signature that does not verify: the wallet's signature over another message.
    auto bad = pset;
    auto& sig = bad.inputs[0].partial_sigs.begin()->second;
    // The same 32 bytes serve as secret key and as message. The result is a well-formed signature
    // stored under the wallet's public key, so it is the verification that fails.
    crypto::Hash32 other;
    other.bytes.fill(0x42);
    sig.signature = secp::sign_ecdsa(*secp::SecretKey::parse(other.bytes), other);
    EXPECT_EQ(fails(zm::request::FinishPset{bad, {}}),
              "can't finalize input 0: the signature does not verify");

    // A coin named as AMP0 that is not one: finalised with its own signature already, it has
    // no witness script left for the placeholder.
    EXPECT_EQ(fails(zm::request::FinishPset{pset, {coin}}),
              "transaction error: input 0: missing witness script");

    // Both refused calls worked on copies, so pset still holds the good signature.
    const auto finished = ok<zm::response::SignPset>(zm::request::FinishPset{pset, {}});
    EXPECT_TRUE(finished.pset.inputs[0].final_script_witness.has_value());
    EXPECT_TRUE(amp2_.requests().empty());
    EXPECT_TRUE(elements::extract_transaction(finished.pset).has_value());
}

TEST_F(Finish, ASignerThatMatchesNoInputSignsNothing) {
    const auto account = funded(descriptor_);
    auto request = spend(account, coin_of(account));
    // The coin belongs to the default phrase, so this signer finds no key of its own in the input.
    // That the recipient's address is from kOtherPhrase makes no difference.
    request.signer = signer(kOtherPhrase);
    const auto result = create(std::move(request));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().what(), "no inputs to sign");
}

}  // namespace
