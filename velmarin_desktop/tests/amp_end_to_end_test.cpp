// The co-signed accounts of a wallet opened from its file through the model, on the real
// executor and Liquid manager: the AMP0 login against the fake AMP0 service starts the AMP0
// account and its notifications scan it; the AMP2 account is registered with the fake co-signer
// through the proxy in effect.
#include <gtest/gtest.h>

#include "testing/fakes/fake_amp2/src/service.h"
#include "testing/fakes/fake_electrum/src/liquid_builder.h"
#include "testing/fakes/fake_electrum/src/server.h"
#include "testing/fakes/fake_socks5/src/proxy.h"
#include "velmarin_desktop/tests/amp0_service.h"
#include "velmarin_desktop/tests/executor_fixture.h"
#include "velmarin_desktop/tests/sync_fixture.h"
#include "velmarin_wallet/src/account.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace wf = velmarin_wallet::wallet_file;
namespace kv = velmarin_wallet::kv_man;
using zorv_purse::descriptor::Chain;

zorv_common::network::Network regtest() {
    return velmarin_wallet::network::zorv_network(Network::Regtest);
}

std::size_t updates_sent(const Harness& h) {
    return sent<effect::Liquid, zorv::request::UpdateAccount>(h).size();
}

// Regtest's Electrum server is fixed at 127.0.0.1:19002, which a test cannot own: the AMP0
// account's own connection fails there, and the test connects it to the fake by hand.
TEST(AmpEndToEnd, TheAmp0LoginStartsTheStoredAccountAndItsNotificationsScanIt) {
    in_child([] {
        Amp0Service service;
        service.register_wallet();
        fake_electrum::LiquidBuilder builder{regtest().policy_asset()};
        const auto& descriptor = service.descriptor();
        const auto pointer = service.issued().front();
        const auto pay = [&](std::uint64_t value) {
            const auto script = descriptor.derive_script_and_blinding_key(
                Chain::External, *bitcoin::ChildNumber::normal(pointer));
            EXPECT_TRUE(script);
            const auto txid =
                builder.pay({{script->first, regtest().policy_asset(), value, script->second}});
            builder.mine();
            return txid;
        };
        pay(40'000);
        fake_electrum::Server electrum(builder.chain());

        ExecutorModel x;
        x.with_liquid_manager();
        x.with_ws_manager();
        x.start();
        wf::NewWallet stored{service.login_record(),
                             wf::WatchOnly{},
                             {{Account::Amp0, descriptor}},
                             {},
                             Network::Regtest};
        auto rows = wf::save(stored);
        ASSERT_TRUE(rows) << rows.error().what();
        const DbId id = x.open_file("amp0.vmk", *rows);
        auto& h = *x.harness;
        const auto account = [&]() -> wallet::AccountData& {
            return h.model().wallets.at(id).accounts.at(Account::Amp0);
        };
        EXPECT_FALSE(account().account_id);

        // The login reports the stored descriptor: the account starts, to scan up to the last
        // address the service issued.
        x.pump_until([&] { return account().account_id.has_value() && !account().connecting; });
        EXPECT_TRUE(h.model().wallets.at(id).amp0->connected);
        EXPECT_TRUE(h.model().errors.empty()) << h.model().errors.front();
        const auto issued = service.issued();
        EXPECT_EQ(account().scan_to_index, *std::ranges::max_element(issued));

        auto url = zorv_purse::clients::electrum_url::ElectrumUrl::from_str(electrum.url());
        ASSERT_TRUE(url);
        account().electrum_id = std::get<zorv::response::StartElectrum>(
                                    x.call(zorv::request::StartElectrum{zorv::ElectrumParams{
                                        *url, std::chrono::seconds(5), std::nullopt}}))
                                    .electrum_id;
        h.run([&](Model& m, Effects& e) { wallet::call_wallet_update(m, id, Account::Amp0, e); });
        const auto scans_sent = sent<effect::Liquid, zorv::request::UpdateAccount>(h);
        ASSERT_FALSE(scans_sent.empty());
        EXPECT_EQ(scans_sent.back().second->scan_to_index, account().scan_to_index);
        x.pump_until([&] {
            return account().synced && account().pending_lists == 0 && !account().updating;
        });
        ASSERT_EQ(account().utxos.size(), 1u);

        // The service tells of a new transaction: the account is scanned at once and finds it.
        const auto paid = pay(9'000);
        electrum.set_chain(builder.chain());
        const auto scans = updates_sent(h);
        service.service.publish_tx(service.router, service.service.wallets().front().receiving_id,
                                   {service.login_record().subaccount}, paid.to_string());
        x.pump_until([&] { return updates_sent(h) > scans; });
        x.pump_until([&] { return account().utxos.size() == 2 && account().pending_lists == 0; });
    });
}

// The regtest co-signer is read from the environment once per process: the test runs in a child
// of its own. The service is named by a host that only the routing proxy knows, so a
// registration that bypassed the proxy, or resolved the name itself, could not reach it.
TEST(AmpEndToEnd, TheAmp2RegistrationGoesThroughTheProxyInEffectByNameAndIsWrittenOnce) {
    in_child([] {
        constexpr std::string_view kHost = "amp2.velmarin.invalid";
        fake_amp2::Service service;
        ASSERT_EQ(
            ::setenv(velmarin_wallet::amp2::kRegtestVariable.data(),
                     ("http://" + std::string(kHost) + "," + service.server_key()).c_str(), 1),
            0);
        fake_socks5::Proxy refusing({.refuse_with = 5});
        fake_socks5::Proxy routing({.routes = {{{std::string(kHost), 80}, service.port()}}});
        const auto to_service = [&](const fake_socks5::Proxy& proxy) {
            std::vector<fake_socks5::Request> asked;
            for (const auto& request : proxy.requests()) {
                if (request.host == kHost || request.port == 80) asked.push_back(request);
            }
            return asked;
        };
        const std::vector<fake_socks5::Request> by_name = {
            {fake_socks5::AddressType::Domain, std::string(kHost), 80}};

        const auto mnemonic = *bitcoin::Mnemonic::parse(kAmp0Phrase);
        const auto signer = *velmarin_wallet::account::sw_signer(Network::Regtest, mnemonic);
        velmarin_wallet::account::AccountSelection amp2_only;
        amp2_only.amp2 = true;
        const auto built =
            velmarin_wallet::account::build_descriptors(signer, Network::Regtest, amp2_only);
        ASSERT_TRUE(built) << built.error().what();
        const auto content = build::WalletContent(Network::Regtest)
                                 .amp2(std::nullopt, false)
                                 .liquid(Account::Amp2, built->at(Account::Amp2).to_string());

        ExecutorModel x;
        x.with_liquid_manager();
        x.start();
        const auto proxy_at = [](const fake_socks5::Proxy& proxy) {
            return ProxyAddress::parse("127.0.0.1:" + std::to_string(proxy.port())).value();
        };
        x.harness->run([&](Model& m, Effects& e) { m.use_proxy(proxy_at(refusing), e); });
        const DbId first = x.open_file("amp2.vmk", content.rows());
        const auto the_wallet = [&]() -> wallet::Wallet& {
            return x.harness->model().wallets.begin()->second;
        };
        const auto settled = [&] {
            const auto& w = the_wallet();
            const auto& account = w.accounts.at(Account::Amp2);
            return !w.amp2_registering && account.account_id && !account.connecting;
        };

        // The proxy in effect turns the connection away: the error shows, the service saw nothing.
        x.pump_until([&] { return the_wallet().amp2_error.has_value() && settled(); });
        EXPECT_EQ(to_service(refusing), by_name);
        EXPECT_TRUE(service.registered().empty());
        EXPECT_FALSE(the_wallet().amp2_wallet_id->wallet_id.has_value());

        // A new proxy reopens the wallet, whose registration now goes through that proxy.
        x.harness->run([&](Model& m, Effects& e) { m.use_proxy(proxy_at(routing), e); });
        x.pump_until([&] {
            return x.harness->model().wallets.size() == 1 &&
                   x.harness->model().wallets.begin()->first != first &&
                   the_wallet().amp2_wallet_id->wallet_id.has_value() && settled();
        });
        ASSERT_EQ(service.registered().size(), 1u);
        const std::string wid = service.registered().front().second;
        EXPECT_EQ(service.registered().front().first, built->at(Account::Amp2).to_string());
        EXPECT_EQ(the_wallet().amp2_wallet_id->wallet_id, std::optional<std::string>(wid));
        EXPECT_EQ(the_wallet().amp2_error, std::nullopt);
        EXPECT_EQ(to_service(routing), by_name);
        EXPECT_EQ(to_service(refusing), by_name) << "the old proxy is asked nothing more";

        // The first attempt's retry finds its wallet closed, and a second call sends nothing.
        for (const auto& timer : x.harness->live_timers()) {
            if (timer.duration == std::chrono::seconds(600)) x.harness->fire_timer(timer.id);
        }
        const WalletId reopened = x.harness->model().wallets.begin()->first;
        x.harness->run([&](Model& m, Effects& e) { wallet::register_amp2(m, reopened, e); });
        // The executor took the requests' contents; the restart below reads what was written.
        std::size_t writes = 0;
        for (const auto* effect : x.harness->all_effects()) {
            if (const auto* request = std::get_if<effect::Kv>(effect)) {
                writes += std::holds_alternative<kv::Update>(request->request) ? 1 : 0;
            }
        }
        EXPECT_EQ(writes, 1u);

        // The id is in the file: the wallet opened again after a restart does not register.
        x.restart({the_wallet().path});
        ASSERT_EQ(x.harness->model().wallets.size(), 1u)
            << ::testing::PrintToString(x.harness->model().errors);
        EXPECT_EQ(the_wallet().amp2_wallet_id->wallet_id, std::optional<std::string>(wid));
        EXPECT_TRUE((sent<effect::Liquid, zorv::request::Amp2Register>(*x.harness).empty()));
        EXPECT_EQ(service.registered().size(), 1u);
    });
}

}  // namespace
}  // namespace velmarin_desktop::model
