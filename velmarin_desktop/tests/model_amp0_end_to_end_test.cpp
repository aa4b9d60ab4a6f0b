// An AMP0 send through the model on the real executor: the wallet's watch-only session logged in
// to the fake AMP0 service over the real websocket manager, its change addresses issued by the
// service one after the other, and the transaction built by the real Liquid account manager
// from a coin of the AMP0 account on the fake Electrum server.
#include <gtest/gtest.h>

#include "platform/elements/src/transaction.h"
#include "testing/fakes/fake_electrum/src/liquid_builder.h"
#include "testing/fakes/fake_electrum/src/server.h"
#include "velmarin_desktop/tests/amp0_service.h"
#include "velmarin_desktop/tests/executor_fixture.h"
#include "velmarin_desktop/tests/model_fixture.h"
#include "velmarin_wallet/src/network.h"
#include "zorv_common/src/descriptor.h"
#include "zorv_signer/src/software.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace zorv = velmarin_wallet::zorv_mng;
using velmarin_wallet::account::Account;
using zorv_purse::descriptor::Chain;

zorv_common::network::Network regtest() {
    return velmarin_wallet::network::zorv_network(velmarin_wallet::network::Network::Regtest);
}

struct Amp0Send : ExecutorModel {
    Amp0Service service;
    fake_electrum::LiquidBuilder builder{regtest().policy_asset()};
    std::optional<fake_electrum::Server> electrum;
    DbId wallet{};

    Amp0Send() {
        with_liquid_manager();
        with_ws_manager();
    }

    wallet::AccountData& amp0_account() {
        return harness->model().wallets.at(wallet).accounts.at(Account::Amp0);
    }

    // A wallet opened from its file; its AMP0 session logged in; its AMP0 account, holding one
    // coin at the first address the service issued, started in the Liquid manager and synced.
    void set_up() {
        service.register_wallet();
        const auto& descriptor = service.descriptor();
        const auto pay = descriptor.derive_script_and_blinding_key(
            Chain::External, *bitcoin::ChildNumber::normal(service.issued().front()));
        ASSERT_TRUE(pay) << pay.error().what();
        builder.pay({{pay->first, regtest().policy_asset(), 50'000, pay->second}});
        builder.mine();
        electrum.emplace(builder.chain());
        start();
        wallet = open_file("amp0.vmk", watch_only_rows(velmarin_wallet::network::Network::Regtest));

        harness->run([&](Model& m, Effects& e) {
            auto& open = m.wallets.at(wallet);
            open.amp0.emplace(wallet::Amp0State{amp0::Amp0(service.watch_only()), false});
            amp0::Effects started;
            open.amp0->client.start(started);
            open.amp0_ws = std::get<amp0::effect::Ws>(started.at(0)).ws;
            // The file holds no AMP0 record: the account comes with the session, as a login adds
            // it.
            open.accounts.insert_or_assign(Account::Amp0, wallet::AccountData(descriptor));
            m.process_amp0_effects(wallet, std::move(started), e);
        });
        pump_until([&] {
            return harness->model().wallets.at(wallet).amp0->client.state() == amp0::State::Ready;
        });

        amp0_account().account_id =
            std::get<zorv::response::StartAccount>(
                call(zorv::request::StartAccount{
                    std::make_unique<zorv::StartAccountRequest>(zorv::StartAccountRequest{
                        descriptor, regtest(), harness->dirs().cache_dir / "amp0", std::nullopt})}))
                .account_id;
        auto url = zorv_purse::clients::electrum_url::ElectrumUrl::from_str(electrum->url());
        ASSERT_TRUE(url);
        amp0_account().electrum_id = std::get<zorv::response::StartElectrum>(
                                         call(zorv::request::StartElectrum{zorv::ElectrumParams{
                                             *url, std::chrono::seconds(5), std::nullopt}}))
                                         .electrum_id;
        call(zorv::request::UpdateAccount{std::nullopt, *amp0_account().account_id,
                                          *amp0_account().electrum_id});
    }
};

// Two change addresses of the AMP0 account, fetched one after the other, then one CreateTx that
// pays change to both: the manager builds the transaction and hands it on for the service's
// signatures.
TEST(Amp0EndToEnd, TwoChangeAddressesOneAfterTheOtherThenOneCreateTxWithBoth) {
    in_child([] {
        Amp0Send send;
        send.set_up();
        if (::testing::Test::HasFatalFailure()) return;
        const auto id = *send.amp0_account().account_id;
        const auto listed =
            std::get<zorv::response::ListUtxos>(send.call(zorv::request::ListUtxos{id}));
        ASSERT_EQ(listed.utxos.size(), 1u);
        const auto before = send.service.issued();

        zorv::CreateTxRequest request;
        request.inputs.push_back({id, listed.utxos[0].outpoint});
        const auto other = zorv_purse::descriptor::PurseDescriptor::from_str(
            zorv_common::descriptor::singlesig_desc(
                zorv_signer::software::SwSigner::new_with_network(
                    "legal winner thank year wave sausage worth useful legal winner thank yellow",
                    regtest())
                    .value(),
                zorv_common::descriptor::SinglesigScript::Wpkh)
                .value());
        ASSERT_TRUE(other);
        request.recipients.push_back({other->address(0, elements::Network::ElementsRegtest).value(),
                                      regtest().policy_asset(), 20'000});
        request.changes.push_back({id, regtest().policy_asset(), 15'000});
        request.changes.push_back({id, regtest().policy_asset(), 14'700});
        request.fee = 300;
        request.amp0 = zorv::Amp0Params{id, {}};
        request.signer =
            zorv_signer::software::SwSigner::new_with_network(kAmp0Phrase, regtest()).value();
        std::vector<LiquidTxResult> created;
        send.harness->run([&](Model& m, Effects& e) {
            m.amp0_change_addresses(
                send.wallet, std::move(request), 2,
                [&](Model&, Effects&, LiquidTxResult r) { created.push_back(std::move(r)); }, e);
        });
        // One address at a time: the session has one call out, for the first address, then,
        // once that has come, one for the second.
        const Model& model = send.harness->model();
        const auto& session = model.wallets.at(send.wallet).amp0->client;
        EXPECT_EQ(model.amp0_address_requests.size(), 1u);
        EXPECT_EQ(session.pending_calls(), 1u);
        send.pump_until([&] { return !model.amp0_address_requests.contains(amp0::ReqId{1}); });
        EXPECT_TRUE(model.amp0_address_requests.contains(amp0::ReqId{2}));
        EXPECT_EQ(session.pending_calls(), 1u);
        send.pump_until([&] { return !created.empty(); });
        ASSERT_EQ(send.service.issued().size(), before.size() + 2);
        ASSERT_EQ(created.size(), 1u);
        // The manager built it with both addresses and left the AMP0 input to the service; the
        // model then posted the co-signing request once, which a service that holds no key of
        // the spent coin refuses, and such a refusal is not asked again.
        ASSERT_FALSE(created[0]);
        EXPECT_EQ(created[0].error(), "AMP0 cosigning failed: backend error: input 0: not our key");
        EXPECT_EQ(send.service.service.cosign_requests(), 1u);
        EXPECT_TRUE(send.harness->model().amp0_address_requests.empty());
    });
}

}  // namespace
}  // namespace velmarin_desktop::model
