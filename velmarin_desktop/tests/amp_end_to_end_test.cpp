// The co-signed accounts of a wallet opened from its file through the model, on the real
// executor and Liquid manager: the AMP0 login against the fake AMP0 service starts the AMP0
// account and its notifications scan it.
#include <gtest/gtest.h>

#include "amp0_service.h"
#include "executor_fixture.h"
#include "sync_fixture.h"
#include "testing/electrum_fake/liquid_builder.h"
#include "testing/electrum_fake/server.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace wf = velmarin_wallet::wallet_file;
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
        electrum_fake::LiquidBuilder builder{regtest().policy_asset()};
        const auto& descriptor = service.descriptor();
        const auto pointer = service.issued().front();
        const auto pay = [&](std::uint64_t value) {
            const auto script = descriptor.derive_script_and_blinding_key(
                Chain::External, *bitcoin::ChildNumber::normal(pointer));
            EXPECT_TRUE(script);
            const auto txid = builder.pay({{script->first, regtest().policy_asset(), value, script->second}});
            builder.mine();
            return txid;
        };
        pay(40'000);
        electrum_fake::Server electrum(builder.chain());

        ExecutorModel x;
        x.with_liquid_manager();
        x.with_ws_manager();
        x.start();
        wf::NewWallet stored{service.login_record(), wf::WatchOnly{}, {{Account::Amp0, descriptor}}, {},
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
                                    x.call(zorv::request::StartElectrum{
                                        zorv::ElectrumParams{*url, std::chrono::seconds(5), std::nullopt}}))
                                    .electrum_id;
        h.run([&](Model& m, Effects& e) { wallet::call_wallet_update(m, id, Account::Amp0, e); });
        const auto scans_sent = sent<effect::Liquid, zorv::request::UpdateAccount>(h);
        ASSERT_FALSE(scans_sent.empty());
        EXPECT_EQ(scans_sent.back().second->scan_to_index, account().scan_to_index);
        x.pump_until([&] { return account().synced && account().pending_lists == 0 && !account().updating; });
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

}  // namespace
}  // namespace velmarin_desktop::model
