// A send whose network fee the payjoin service pays, through the page, on the real executor and
// managers: the regtest trading server and its payjoin service answer on one port, the wallet
// learns the accepted assets when its session connects, takes the service's offer in an asset of
// its own, and the transaction it broadcasts spends the service's coin and pays the service as
// the offer said.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "testing/fakes/fake_electrum/src/liquid_builder.h"
#include "testing/fakes/fake_electrum/src/server.h"
#include "testing/fakes/fake_payjoin/src/service.h"
#include "testing/fakes/fake_trading_server/src/server.h"
#include "velmarin_desktop/tests/executor_fixture.h"
#include "velmarin_desktop/tests/send_fixture.h"
#include "velmarin_wallet/src/server_urls.h"

namespace velmarin_desktop::model::testing {
namespace {

using zorv_purse::descriptor::Chain;

const elements::AssetId kGold = build::asset(0x60);

// The output of `tx` to `address`, opened with the blinding key made of `fill` (the service's
// addresses are the fake's keys).
std::optional<elements::TxOutSecrets> paid_to(const elements::Transaction& tx,
                                              const elements::Address& address, std::uint8_t fill) {
    const auto found =
        std::ranges::find(tx.outputs, address.script_pubkey(), &elements::TxOut::script_pubkey);
    if (found == tx.outputs.end()) return std::nullopt;
    auto opened = elements::unblind(*found, *secp::SecretKey::parse(base::Bytes(32, fill)));
    if (!opened) return std::nullopt;
    return *opened;
}

TEST(PayjoinSend, TheServicePaysTheFeeInAWalletAssetAndTheBroadcastCarriesItsOutputs) {
    fake_payjoin::Service payjoin({.network = elements::Network::ElementsRegtest,
                                   .policy_asset = lbtc(Network::Regtest),
                                   .accepted_assets = {kGold}});
    fake_trading_server::Server trading;
    trading.serve_http([&](const fake_ws::HttpRequest& request) { return payjoin.serve(request); });

    // The wallet holds gold only; the chain served also has the service's coins.
    const auto content = build::WalletContent(Network::Regtest).liquid(Account::P2wpkh);
    const auto& descriptor = content.content().accounts.at(Account::P2wpkh);
    fake_electrum::LiquidBuilder builder = payjoin.chain();
    const auto pay = descriptor.derive_script_and_blinding_key(Chain::External,
                                                               *bitcoin::ChildNumber::normal(0));
    ASSERT_TRUE(pay) << pay.error().what();
    builder.pay({{pay->first, kGold, 5'000, pay->second}});
    builder.mine();
    fake_electrum::Server electrum(builder.chain());

    ExecutorModel x;
    x.with_liquid_manager();
    x.with_ws_manager();
    x.env.set("VELMARIN_SERVER_URL_REGTEST", trading.base_url());
    x.start();
    auto& h = *x.harness;
    h.model().server_urls = velmarin_wallet::server_urls::ServerUrls::from_env();
    const DbId id = x.open_file("payjoin.vmk", content.rows());
    EXPECT_EQ(h.model().wallets.at(id).payjoin_url,
              "http://127.0.0.1:" + std::to_string(trading.port()) + "/payjoin");
    // The session's connection asks for the accepted assets.
    x.pump_until([&] {
        const auto& w = h.model().wallets.at(id);
        const auto& a = w.accounts.at(Account::P2wpkh);
        return !w.payjoin_assets.empty() && a.account_id.has_value() && !a.connecting;
    });
    EXPECT_EQ(h.model().wallets.at(id).payjoin_assets, std::vector<elements::AssetId>{kGold});
    x.connect_liquid(id, Account::P2wpkh, electrum.url());
    if (::testing::Test::HasFatalFailure()) return;

    h.ui(ui::msg::Main{ui::main_msg::SendTx{}});
    ASSERT_TRUE(h.model().send_tx);
    send_tx::Model& page = *h.model().send_tx;
    const auto on_page = [&](ui::UiSendTx message) {
        h.ui(ui::msg::SendTx{std::move(message)});
        ASSERT_TRUE(h.model().errors.empty()) << h.model().errors.front();
    };
    on_page(send_msg::AddOutput{liquid_to(7, Network::Regtest).to_string(), liquid_asset(kGold),
                                "1000"});
    on_page(send_msg::SetFeeAsset{kGold});
    on_page(send_msg::Review{});
    EXPECT_TRUE(std::holds_alternative<send_tx::state::AwaitingFeeOffer>(page.state));
    x.pump_until([&] {
        return !h.model().errors.empty() ||
               std::holds_alternative<send_tx::state::Reviewing>(page.state);
    });
    ASSERT_TRUE(h.model().errors.empty()) << h.model().errors.front();
    const auto reviewed = std::get<build_tx::LiquidSelection>(
        std::get<send_tx::state::Reviewing>(page.state).review.selection);
    ASSERT_TRUE(reviewed.payjoin.has_value());
    const build_tx::Payjoin offer = *reviewed.payjoin;
    EXPECT_EQ(offer.order_id, payjoin.orders().back());
    EXPECT_EQ(offer.fee_asset, kGold);
    ASSERT_FALSE(offer.server_utxos.empty());

    h.ui(ui::msg::SendTx{ui::page_msg::Broadcast{}});
    x.pump_until([&] {
        return !h.model().errors.empty() ||
               std::holds_alternative<send_tx::state::Sent>(page.state) ||
               std::holds_alternative<send_tx::state::Reviewing>(page.state) ||
               std::holds_alternative<send_tx::state::Editing>(page.state);
    });
    ASSERT_TRUE(h.model().errors.empty()) << h.model().errors.front();
    ASSERT_TRUE(std::holds_alternative<send_tx::state::Sent>(page.state));

    // The service was asked for its assets, its offer and its signature, in that order.
    std::vector<std::string> asked;
    for (const auto& request : payjoin.requests()) {
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        ASSERT_TRUE(body.is_object() && body.size() == 1) << request.body;
        asked.push_back(body.begin().key());
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"accepted_assets", "start", "sign"}));

    const auto broadcast = electrum.broadcasts();
    ASSERT_EQ(broadcast.size(), 1u);
    const auto tx = elements::parse_transaction(broadcast[0]);
    ASSERT_TRUE(tx) << tx.error().what();
    EXPECT_EQ(std::get<send_tx::state::Sent>(page.state).txid, elements::txid(*tx).to_string());
    // It spends the service's coins the review took, and pays the network fee in L-BTC.
    for (const auto& coin : offer.server_utxos) {
        EXPECT_TRUE(std::ranges::any_of(tx->inputs, [&](const elements::TxIn& input) {
            return input.prevout == elements::OutPoint{coin.txid, coin.vout};
        }));
    }
    ASSERT_TRUE(tx->outputs.back().is_fee());
    const auto* network_fee = tx->outputs.back().value.explicit_value();
    ASSERT_NE(network_fee, nullptr);
    EXPECT_EQ(*network_fee, reviewed.selection.network_fee);
    // The service's fee in gold to the offer's fee address, its change in L-BTC to its change
    // address, as the offer gave them.
    const auto fee = paid_to(*tx, payjoin.fee_address(), 0x75);
    ASSERT_TRUE(fee.has_value());
    EXPECT_EQ(fee->asset, kGold);
    EXPECT_EQ(fee->value, offer.server_fee);
    EXPECT_GT(offer.server_fee, 100u);
    const auto change = paid_to(*tx, payjoin.change_address(), 0x77);
    ASSERT_TRUE(change.has_value());
    EXPECT_EQ(change->asset, lbtc(Network::Regtest));
    std::uint64_t offered = 0;
    for (const auto& coin : offer.server_utxos) offered += coin.value;
    EXPECT_EQ(change->value, offered - reviewed.selection.network_fee);
    // The recipient gets its gold.
    const auto to = paid_to(*tx, liquid_to(7, Network::Regtest), 7);
    ASSERT_TRUE(to.has_value());
    EXPECT_EQ(to->asset, kGold);
    EXPECT_EQ(to->value, 1'000u);
}

}  // namespace
}  // namespace velmarin_desktop::model::testing
