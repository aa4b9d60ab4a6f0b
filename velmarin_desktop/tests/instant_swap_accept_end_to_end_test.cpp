// A swap from the popup to the sent page against the fake trading server on 127.0.0.1, with the
// real Liquid account manager signing the committed swap PSET in software: start_quotes, a quote
// of the subscription, get_quote with the fixture, and taker_sign with the signed PSET, whose
// signature the purse library's check of an outside signer's signatures accepts.
#include <gtest/gtest.h>

#include <string>

#include "platform/codec/src/json/codec.h"
#include "platform/descriptor/src/pset_update.h"
#include "platform/elements/src/pset.h"
#include "testing/fakes/fake_electrum/src/liquid_builder.h"
#include "testing/fakes/fake_electrum/src/server.h"
#include "testing/fakes/fake_trading_server/src/server.h"
#include "testing/support/swap_pset/src/swap_pset.h"
#include "velmarin_api/src/mkt/response.h"
#include "velmarin_desktop/tests/executor_fixture.h"
#include "velmarin_wallet/src/network.h"
#include "zorv_common/src/pset.h"
#include "zorv_signer/src/software.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace fx = testing_swap_pset;
namespace mkt = velmarin_api::mkt;
namespace swap = instant_swap;
namespace zorv = velmarin_wallet::zorv_mng;
using velmarin_wallet::account::Account;
using velmarin_wallet::network::Network;
using zorv_purse::descriptor::Chain;
using zorv_purse::descriptor::PurseDescriptor;

// The response is written as JSON and then wrapped as the content of a "Market" answer, the same
// nesting that `market_requests` looks for on the way in.
std::string market_ok(const mkt::Response& response) {
    return fake_trading_server::ok("Market", codec::json::write(response));
}

struct SwapEndToEnd : ::testing::Test, ExecutorModel {
    const fx::Fixture& f = fx::committed();
    fake_trading_server::Server trading;
    std::optional<fake_electrum::Server> electrum;
    // The fixture is committed with the tests, so its descriptor is expected to parse and the
    // result is used unchecked.
    PurseDescriptor descriptor = *PurseDescriptor::from_str(f.descriptor);
    DbId wallet{};

    // The managers are chosen here because `SetUp` calls `start()` later and then sends them
    // requests.
    SwapEndToEnd() {
        with_liquid_manager();
        with_ws_manager();
    }

    wallet::Wallet& w() { return harness->model().wallets.at(wallet); }
    // Null while no popup is open. The pointer leads into the model, so it is asked for again at
    // each use and not kept across events.
    swap::Model* popup() {
        auto& m = harness->model();
        return m.instant_swap ? &*m.instant_swap : nullptr;
    }

    // The wallet's chain holds the funding transaction of the offered coin; the wallet, opened
    // from a file, has its account started on it and synced, its phrase at hand, and its
    // trading-server session logged in to the fake.
    void SetUp() override {
        fake_electrum::LiquidBuilder builder(
            velmarin_wallet::network::parameters(Network::Regtest).policy_asset);
        auto chain = builder.chain();
        // Must happen before the chain is moved into the server, which the account then syncs
        // from.
        chain.add_to_mempool(f.funding_tx);
        electrum.emplace(std::move(chain));
        start();
        wallet = open_file("swap.vmk", watch_only_rows(Network::Regtest));
        const auto zorv_network = velmarin_wallet::network::zorv_network(Network::Regtest);
        // The steps depend on each other: the account and the Electrum client are started first,
        // `UpdateAccount` needs both of their ids, and only after it can `ListUtxos` return the
        // funding coin.
        auto& account = w().accounts.at(Account::P2wpkh);
        account.descriptor = descriptor;
        account.account_id =
            std::get<zorv::response::StartAccount>(
                call(zorv::request::StartAccount{std::make_unique<zorv::StartAccountRequest>(
                    zorv::StartAccountRequest{descriptor, zorv_network,
                                              harness->dirs().cache_dir / "swap", std::nullopt})}))
                .account_id;
        auto url = zorv_purse::clients::electrum_url::ElectrumUrl::from_str(electrum->url());
        ASSERT_TRUE(url);
        account.electrum_id = std::get<zorv::response::StartElectrum>(
                                  call(zorv::request::StartElectrum{zorv::ElectrumParams{
                                      *url, std::chrono::seconds(5), std::nullopt}}))
                                  .electrum_id;
        call(zorv::request::UpdateAccount{std::nullopt, *account.account_id, *account.electrum_id});
        account.utxos =
            std::get<zorv::response::ListUtxos>(call(zorv::request::ListUtxos{*account.account_id}))
                .utxos;
        // Checked here so that a failed sync shows up as such and not later as a swap that cannot
        // be funded. A fatal failure in `SetUp` keeps the test body from running.
        ASSERT_EQ(account.utxos.size(), 1u);
        ASSERT_EQ(account.utxos[0].outpoint,
                  (elements::OutPoint{f.offered.at(0).txid, f.offered.at(0).vout}));
        // The file was opened with watch-only rows, so the phrase the software signer needs is put
        // in by hand.
        w().signer = *bitcoin::Mnemonic::parse(fx::kPhrase);

        const auto& params = velmarin_wallet::network::parameters(Network::Regtest);
        mkt::MarketInfo market;
        market.asset_pair = {f.deliver_asset, f.receive_asset};
        market.type_ = velmarin_api::MarketType::Stablecoin;
        w().markets = std::vector{market};
        w().market_assets = {{params.policy_asset, "Liquid Bitcoin", "L-BTC", 8, ui::ImageId{1}},
                             {params.usdt_asset, "Tether USD", "USDt", 8, ui::ImageId{2}}};
        // A receive address kept from earlier. The swap has to use this one, which makes the
        // address match the fixture's PSET, and the entry must be gone once the swap is sent.
        w().swap_addresses[{Account::P2wpkh, false}] = f.receive_index;

        velmarin_wallet::server::Config config;
        config.url = trading.base_url();
        config.user_agent = "VelmarinDesktop";
        config.version = "0.1.0";
        w().server = velmarin_wallet::server::Server(std::move(config));
        // Done by hand, as the wallet was opened without a session. The connection's id is read
        // from the first effect before the effects are moved into `process_server_effects`.
        harness->run([&](Model& m, Effects& e) {
            velmarin_wallet::server::Effects started;
            auto& session = m.wallets.at(wallet).server;
            session.start(started);
            m.wallets.at(wallet).server_ws =
                std::get<velmarin_wallet::server::effect::Ws>(started.at(0)).ws;
            m.process_server_effects(wallet, std::move(started), e);
        });
        // The login runs over a real local connection, so events have to be pumped until the
        // session reports that it is ready.
        pump_until([&] { return w().server.state() == velmarin_wallet::server::State::Ready; });
        w().server_connected = true;
        harness->model().selected_wallet = 0;
    }

    std::vector<fake_trading_server::Request> market_requests(std::string_view method) const {
        std::vector<fake_trading_server::Request> out;
        // Includes the opening brace and the quotes, so only a request whose first key is exactly
        // this method matches: for "get_quote" the payload must begin with {"get_quote":.
        const std::string prefix = "{\"" + std::string(method) + "\":";
        for (auto& r : trading.requests()) {
            if (r.method == "Market" && r.payload.starts_with(prefix)) out.push_back(std::move(r));
        }
        return out;
    }
};

TEST_F(SwapEndToEnd, TheSwapIsSignedWithTheWalletsKeyAndSentThroughTakerSign) {
    // The answers are set before the popup opens, since opening it and typing an amount already
    // send requests. Subscription id 7 comes back in the notification below.
    trading.answer("Market.start_quotes",
                   fake_trading_server::Answer{market_ok(
                       mkt::StartQuotesResponse{mkt::QuoteSubId{7}, mkt::AssetType::Base})});
    trading.answer("Market.stop_quotes",
                   fake_trading_server::Answer{market_ok(mkt::StopQuotesResponse{})});
    trading.answer("Market.get_quote",
                   fake_trading_server::Answer{market_ok(f.get_quote(fx::kExact))});
    // A recognisable made-up id: the sent page must show what the server answered, not an id
    // worked out from the transaction.
    bitcoin::Txid txid;
    txid.bytes.fill(0x6e);
    trading.answer("Market.taker_sign",
                   fake_trading_server::Answer{market_ok(mkt::TakerSignResponse{txid})});

    harness->ui(ui::msg::Main{ui::main_msg::InstantSwap{}});
    // With 8 decimal places 0.0006 becomes 0.0006 × 100,000,000 = 60000, the amount looked for in
    // the request below.
    harness->ui(ui::msg::InstantSwap{ui::swap_msg::SetDeliverAmount{"0.0006"}});
    pump_until([&] {
        return popup()->started && popup()->started->subscription && !popup()->started->indicative;
    });
    ASSERT_TRUE(popup()->address_cache.has_value());
    EXPECT_EQ(popup()->address_cache->second.receive, f.receive());
    EXPECT_EQ(popup()->address_cache->second.change, f.change());
    // The last request is the one that counts, as the popup may have subscribed before the amount
    // was typed.
    const auto started = market_requests("start_quotes").back();
    EXPECT_NE(started.payload.find(R"("amount":60000)"), std::string::npos) << started.payload;

    mkt::QuoteNotif notif;
    // Has to equal the id in the `start_quotes` answer, which ties the quote to the popup's
    // subscription. The amounts are the fixture's, so they agree with the PSET that `get_quote`
    // returns.
    notif.quote_sub_id = mkt::QuoteSubId{7};
    notif.status = mkt::QuoteSuccess{
        mkt::QuoteId{9},    f.quote.base_amount, f.quote.quote_amount,
        f.quote.server_fee, f.quote.fixed_fee,   velmarin_types::duration_ms::DurationMs{30'000}};
    // The quote as the wallet's server events hand it on.
    harness->run([&](Model& m, Effects& e) { m.instant_swap_quote(wallet, notif, e); });
    ASSERT_TRUE(std::holds_alternative<swap::quote_state::Quoted>(popup()->quote));

    harness->ui(ui::msg::InstantSwap{ui::page_msg::Swap{}});
    // Also stops when the popup closes or an error appears, so that a failure is reported by the
    // next check and not as a timeout.
    pump_until([&] {
        return !popup() || std::holds_alternative<swap::accept_state::Sent>(popup()->accept) ||
               !harness->model().errors.empty();
    });
    ASSERT_TRUE(harness->model().errors.empty()) << harness->model().errors[0];
    EXPECT_EQ(std::get<swap::accept_state::Sent>(popup()->accept).txid, txid);

    // What the server got back: the fixture's PSET with the wallet's input signed and finalised,
    // everything else as the server sent it.
    const auto taker = market_requests("taker_sign");
    ASSERT_EQ(taker.size(), 1u);
    // Skips the 8 characters of "pset":" to reach the value. Base64 contains no quotation mark, so
    // the next one ends it.
    const auto open = taker[0].payload.find(R"("pset":")") + 8;
    const auto pset_text = taker[0].payload.substr(open, taker[0].payload.find('"', open) - open);
    const auto returned = elements::parse_pset_base64(pset_text);
    ASSERT_TRUE(returned) << returned.error().what();
    const auto sent = *elements::parse_pset_base64(f.pset(fx::kExact));
    ASSERT_EQ(returned->inputs.size(), 2u);
    EXPECT_EQ(returned->inputs[0], sent.inputs[0]);  // the dealer's
    EXPECT_EQ(returned->outputs.size(), sent.outputs.size());
    // Input 1 is the wallet's. A finalised P2WPKH input has exactly two witness items, the
    // signature and then the public key.
    const auto& witness = returned->inputs[1].final_script_witness;
    ASSERT_TRUE(witness && witness->size() == 2);

    // The signature, put back as the partial signature it was, passes the check of a PSET an
    // outside signer returns: over the wallet's input as the manager filled it in.
    elements::Pset filled = sent;
    // Index 0 of the external chain is where the fixture's coin lies. The update adds to input 1
    // what the descriptor knows about it, which the PSET from the server lacks.
    const auto definite = descriptor.definite_descriptor(Chain::External, 0);
    ASSERT_TRUE(definite);
    ASSERT_TRUE(::descriptor::update_input(filled, 1, *definite));
    // Copied after the update, so the two PSETs differ only in the signature added below, and the
    // check can count what was added.
    elements::Pset with_signature = filled;
    const auto key = bitcoin::PublicKey::parse((*witness)[1]);
    ASSERT_TRUE(key);
    with_signature.inputs[1].partial_sigs.emplace(*key, *bitcoin::EcdsaSig::parse((*witness)[0]));
    const auto signer = zorv_signer::software::SwSigner::new_with_network(
        fx::kPhrase, velmarin_wallet::network::zorv_network(Network::Regtest));
    // The fingerprint names the signer whose signatures are expected. The result is the number of
    // added signatures that passed, here the one on the wallet's input.
    const auto checked =
        zorv_common::pset::verify_added_sigs(filled, with_signature, signer->fingerprint());
    ASSERT_TRUE(checked) << checked.error().what();
    EXPECT_EQ(*checked, 1u);

    // The subscription ended with the swap, and the kept receive address is used.
    EXPECT_FALSE(popup()->started.has_value());
    EXPECT_FALSE(w().swap_addresses.contains({Account::P2wpkh, false}));
    // The request that ends the subscription may arrive after the page has changed, so this waits
    // for it. The search for `stop_quotes` begins at `taker_sign`, so an earlier one does not
    // count, and without a `taker_sign` the range is empty and the condition stays false.
    EXPECT_TRUE(trading.wait_for_requests([](const auto& requests) {
        const auto taker = std::ranges::find_if(
            requests, [](const auto& r) { return r.payload.starts_with(R"({"taker_sign")"); });
        return std::any_of(taker, requests.end(), [](const auto& r) {
            return r.payload.starts_with(R"({"stop_quotes")");
        });
    }));
}

}  // namespace
}  // namespace velmarin_desktop::model
