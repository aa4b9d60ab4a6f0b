// Sends from the co-signed accounts through the page, on the real executor and managers: an
// AMP0 spend whose co-signer has not yet seen the spent coin twice before it signs, and an AMP2
// spend whose co-signer is reached through the proxy in force. The regtest services are read
// from the environment once per process, so each test runs in a child of its own; regtest's
// Electrum server is fixed at a port a test cannot own, so the tests connect the accounts to the
// fake by hand.
#include <gtest/gtest.h>

#include "testing/fakes/fake_amp2/src/service.h"
#include "testing/fakes/fake_electrum/src/liquid_builder.h"
#include "testing/fakes/fake_electrum/src/server.h"
#include "testing/fakes/fake_socks5/src/proxy.h"
#include "velmarin_desktop/tests/amp0_service.h"
#include "velmarin_desktop/tests/executor_fixture.h"
#include "velmarin_desktop/tests/send_fixture.h"
#include "velmarin_wallet/src/account.h"

namespace velmarin_desktop::model::testing {
namespace {

namespace wf = velmarin_wallet::wallet_file;
using zorv_purse::descriptor::Chain;

zorv_common::network::Network regtest() {
    return velmarin_wallet::network::zorv_network(Network::Regtest);
}

// The page's send confirmed by the user, then the model's work until it is sent, fails, or
// waits for a timer: `wait` fires the timers the test expects on the way.
struct Confirm {
    ExecutorModel& x;

    send_tx::Model& page() { return *x.harness->model().send_tx; }
    bool settled() {
        return std::holds_alternative<send_tx::state::Sent>(page().state) ||
               !x.harness->model().errors.empty();
    }
};

void on_page(ExecutorModel& x, ui::UiSendTx message) {
    x.harness->ui(ui::msg::SendTx{std::move(message)});
    ASSERT_TRUE(x.harness->model().errors.empty()) << x.harness->model().errors.front();
}

TEST(CosignedSend, AnAmp0SpendIsBroadcastOnceTheServiceHasSeenItsCoinAtTheThirdCall) {
    in_child([] {
        Amp0Service service;
        service.register_wallet();
        const auto& descriptor = service.descriptor();
        const auto pointer = service.issued().front();
        fake_electrum::LiquidBuilder builder{regtest().policy_asset()};
        const auto pay = descriptor.derive_script_and_blinding_key(
            Chain::External, *bitcoin::ChildNumber::normal(pointer));
        ASSERT_TRUE(pay);
        const auto funding =
            builder.pay({{pay->first, regtest().policy_asset(), 50'000, pay->second}});
        builder.mine();
        fake_electrum::Server electrum(builder.chain());

        // The service signs the spent coin with its key of that address, after two refusals.
        const auto record = service.login_record();
        const auto gait_path = service.service.wallets().front().gait_path;
        const auto key = service.service.address_key(gait_path, record.subaccount, pointer);
        fake_amp0::Cosigner cosigner;
        cosigner.spent.emplace(elements::OutPoint{funding, 0},
                               builder.transaction(funding).outputs[0]);
        cosigner.keys.emplace(key.public_key(), key.clone());
        cosigner.not_seen_first = 2;
        service.service.set_cosigner(std::move(cosigner));

        ExecutorModel x;
        x.with_liquid_manager();
        x.with_ws_manager();
        x.start();
        // A software wallet of the phrase the service knows, its AMP0 account stored as the
        // login gave it.
        wf::NewWallet stored{service.login_record(),
                             *bitcoin::Mnemonic::parse(kAmp0Phrase),
                             {{Account::Amp0, descriptor}},
                             {},
                             Network::Regtest};
        auto rows = wf::save(stored);
        ASSERT_TRUE(rows) << rows.error().what();
        const DbId id = x.open_file("amp0.vmk", *rows);
        auto& h = *x.harness;
        x.pump_until([&] {
            const auto& a = h.model().wallets.at(id).accounts.at(Account::Amp0);
            return a.account_id.has_value() && !a.connecting &&
                   h.model().wallets.at(id).amp0->connected;
        });
        x.connect_liquid(id, Account::Amp0, electrum.url());
        if (::testing::Test::HasFatalFailure()) return;

        h.ui(ui::msg::Main{ui::main_msg::SendTx{}});
        ASSERT_TRUE(h.model().send_tx);
        on_page(x, send_msg::AddOutput{liquid_to(7, Network::Regtest).to_string(),
                                       liquid_asset(lbtc(Network::Regtest)), "0.0002"});
        on_page(x, send_msg::Review{});
        Confirm c{x};
        const std::size_t issued = service.issued().size();
        h.ui(ui::msg::SendTx{ui::page_msg::Broadcast{}});
        // Each "not seen" answer waits 3 s, which the test lets pass at once.
        std::size_t retries = 0;
        x.pump_until([&] {
            for (const auto& timer : h.live_timers()) {
                if (timer.duration == std::chrono::seconds(3)) {
                    ++retries;
                    h.fire_timer(timer.id);
                }
            }
            return c.settled();
        });
        ASSERT_TRUE(h.model().errors.empty()) << h.model().errors.front();
        EXPECT_EQ(retries, 2u);
        EXPECT_EQ(service.service.cosign_requests(), 3u);
        // Its change went to a new address of the service's.
        EXPECT_EQ(service.issued().size(), issued + 1);
        const auto broadcast = electrum.broadcasts();
        ASSERT_EQ(broadcast.size(), 1u);
        const auto tx = elements::parse_transaction(broadcast[0]);
        ASSERT_TRUE(tx);
        EXPECT_EQ(std::get<send_tx::state::Sent>(c.page().state).txid,
                  elements::txid(*tx).to_string());
        ASSERT_EQ(tx->inputs.size(), 1u);
        EXPECT_EQ(tx->inputs[0].prevout, (elements::OutPoint{funding, 0}));
    });
}

// The fake co-signs without looking at the registration: the wallet's own record names the id.
TEST(CosignedSend, AnAmp2SpendIsCosignedThroughTheProxyAndChecked) {
    in_child([] {
        constexpr std::string_view kHost = "amp2.velmarin.invalid";
        constexpr std::string_view kWalletId = "wid-registered";
        fake_amp2::Service service;
        ASSERT_EQ(
            ::setenv(velmarin_wallet::amp2::kRegtestVariable.data(),
                     ("http://" + std::string(kHost) + "," + service.server_key()).c_str(), 1),
            0);
        fake_socks5::Proxy routing({.routes = {{{std::string(kHost), 80}, service.port()}}});

        const auto mnemonic = *bitcoin::Mnemonic::parse(kAmp0Phrase);
        const auto signer = *velmarin_wallet::account::sw_signer(Network::Regtest, mnemonic);
        velmarin_wallet::account::AccountSelection amp2_only;
        amp2_only.amp2 = true;
        const auto built =
            velmarin_wallet::account::build_descriptors(signer, Network::Regtest, amp2_only);
        ASSERT_TRUE(built) << built.error().what();
        const auto& descriptor = built->at(Account::Amp2);
        const auto content = build::WalletContent(Network::Regtest)
                                 .amp2(std::string(kWalletId), false)
                                 .liquid(Account::Amp2, descriptor.to_string());

        fake_electrum::LiquidBuilder builder{regtest().policy_asset()};
        const auto pay = descriptor.derive_script_and_blinding_key(
            Chain::External, *bitcoin::ChildNumber::normal(0));
        ASSERT_TRUE(pay);
        builder.pay({{pay->first, regtest().policy_asset(), 50'000, pay->second}});
        builder.mine();
        fake_electrum::Server electrum(builder.chain());

        ExecutorModel x;
        x.with_liquid_manager();
        x.start();
        auto& h = *x.harness;
        h.run([&](Model& m, Effects& e) {
            m.use_proxy(ProxyAddress::parse("127.0.0.1:" + std::to_string(routing.port())).value(),
                        e);
        });
        const DbId id = x.open_file("amp2.vmk", content.rows());
        x.pump_until([&] {
            const auto& a = h.model().wallets.at(id).accounts.at(Account::Amp2);
            return a.account_id.has_value() && !a.connecting;
        });
        EXPECT_EQ(h.model().wallets.at(id).amp2_wallet_id->wallet_id,
                  std::optional<std::string>(kWalletId));
        x.connect_liquid(id, Account::Amp2, electrum.url());
        if (::testing::Test::HasFatalFailure()) return;

        h.ui(ui::msg::Main{ui::main_msg::SendTx{}});
        ASSERT_TRUE(h.model().send_tx);
        on_page(x, send_msg::AddOutput{liquid_to(7, Network::Regtest).to_string(),
                                       liquid_asset(lbtc(Network::Regtest)), "0.0002"});
        on_page(x, send_msg::Review{});
        Confirm c{x};

        // A co-signer that signs with another key than the account's is caught: the page is back
        // at its review.
        const auto send = [&] {
            h.run([&](Model& m, Effects& e) {
                auto outcome = m.send_tx->update(m.wallets, ui::page_msg::Broadcast{});
                auto* create = std::get_if<send_tx::outcome::CreateLiquidTx>(&outcome);
                ASSERT_NE(create, nullptr) << error_of(outcome);
                ASSERT_TRUE(create->request.amp2);
                EXPECT_EQ(create->request.amp2->server,
                          *velmarin_wallet::amp2::Server::for_network(Network::Regtest));
                m.process_send_tx(std::move(outcome), e);
            });
            x.pump_until([&] {
                return c.settled() ||
                       std::holds_alternative<send_tx::state::Reviewing>(c.page().state);
            });
        };
        service.set_faults({.wrong_key = true});
        send();
        ASSERT_EQ(h.model().errors.size(), 1u);
        EXPECT_TRUE(h.model().errors[0].starts_with("transaction creation failed: "))
            << h.model().errors[0];
        EXPECT_TRUE(std::holds_alternative<send_tx::state::Reviewing>(c.page().state));
        EXPECT_TRUE(electrum.broadcasts().empty());
        h.model().errors.clear();

        service.set_faults({});
        send();
        ASSERT_TRUE(h.model().errors.empty()) << h.model().errors.front();
        ASSERT_TRUE(std::holds_alternative<send_tx::state::Sent>(c.page().state));
        // Each call signed the one input, the first with the wrong key.
        EXPECT_EQ(service.signed_counts(), (std::vector<std::size_t>{1, 1}));
        // Both sign calls went to the service by its name, through the proxy.
        std::size_t through_proxy = 0;
        for (const auto& asked : routing.requests()) through_proxy += asked.host == kHost;
        EXPECT_EQ(through_proxy, 2u);
        std::size_t signs = 0;
        for (const auto& request : service.requests()) signs += request.target == "/wallets/sign";
        EXPECT_EQ(signs, 2u);
        ASSERT_EQ(electrum.broadcasts().size(), 1u);
        const auto tx = elements::parse_transaction(electrum.broadcasts()[0]);
        ASSERT_TRUE(tx);
        EXPECT_EQ(std::get<send_tx::state::Sent>(c.page().state).txid,
                  elements::txid(*tx).to_string());
    });
}

}  // namespace
}  // namespace velmarin_desktop::model::testing
