// What the tests of a swap's acceptance share: the committed swap PSET's wallet (the test
// phrase's native SegWit account on regtest, started, holding the offered coin) in the harness's
// model, its trading-server link logged in through the model's own routing, and the L-BTC/USDt
// market. The trading server is played through the link: the test reads the requests the model
// sent and hands it the answers, in the wire format. The steps take an instance from its start
// to a live quote of the fixture's amounts and on to the sign request.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codec/src/json/codec.h"
#include "testing/support/swap_pset/src/swap_pset.h"
#include "velmarin_api/src/mkt/response.h"
#include "velmarin_desktop/src/model/instant_swap/model.h"
#include "velmarin_desktop/src/model/model.h"
#include "velmarin_desktop/src/model/wallet.h"
#include "velmarin_desktop/tests/instant_swap_fixture.h"
#include "velmarin_desktop/tests/model_fixture.h"
#include "velmarin_desktop/tests/server_fixture.h"
#include "velmarin_wallet/src/network.h"

namespace velmarin_desktop::model::testing {

namespace fx = testing_swap_pset;
namespace swap = instant_swap;
namespace mkt = velmarin_api::mkt;
namespace ws_mng = velmarin_wallet::ws_mng;
namespace zorv = velmarin_wallet::zorv_mng;
using namespace std::chrono_literals;
using velmarin_wallet::account::Account;
using velmarin_wallet::network::Network;

inline constexpr DbId kAcceptWallet{3};
inline constexpr zorv::AccountId kAccount{21};
inline constexpr std::uint64_t kQuoteId = 9;
inline constexpr std::uint64_t kSubscription = 7;

class AcceptTest : public ::testing::Test {
protected:
    AcceptTest() : model(harness.model()) {
        const auto& params = velmarin_wallet::network::parameters(Network::Regtest);
        wallet::Wallet w;
        w.id = kAcceptWallet;
        w.path = "/w/accept.vmk";
        w.network = Network::Regtest;
        w.signer = *bitcoin::Mnemonic::parse(fx::kPhrase);
        auto descriptor = zorv_purse::descriptor::PurseDescriptor::from_str(f.descriptor);
        EXPECT_TRUE(descriptor.has_value());
        auto& account =
            w.accounts.emplace(Account::P2wpkh, wallet::AccountData(*descriptor)).first->second;
        account.account_id = kAccount;
        for (const auto& coin : f.offered) account.utxos.push_back(offered_coin(*descriptor, coin));
        w.markets = std::vector<mkt::MarketInfo>{[&] {
            mkt::MarketInfo info;
            info.asset_pair = mkt::AssetPair{f.deliver_asset, f.receive_asset};
            info.type_ = velmarin_api::MarketType::Stablecoin;
            return info;
        }()};
        w.market_assets = {{params.policy_asset, "Liquid Bitcoin", "L-BTC", 8, ui::ImageId{1}},
                           {params.usdt_asset, "Tether USD", "USDt", 8, ui::ImageId{2}}};
        // The receive address is kept from an earlier swap; the change address is asked for.
        w.swap_addresses[{Account::P2wpkh, false}] = f.receive_index;
        model.wallets.emplace(kAcceptWallet, std::move(w));
        ws = link_up(harness, kAcceptWallet);
        model.selected_wallet = 0;
    }

    wallet::Wallet& wallet() { return model.wallets.at(kAcceptWallet); }

    // The coin of the fixture as the account lists it.
    static zorv_purse::model::WalletTxOut offered_coin(
        const zorv_purse::descriptor::PurseDescriptor& descriptor, const velmarin_api::Utxo& o) {
        return zorv_purse::model::WalletTxOut{
            .outpoint = {o.txid, o.vout},
            .script_pubkey = *descriptor.script_pubkey(zorv_purse::descriptor::Chain::External, 0),
            .height = 1,
            .unblinded = {o.asset, secp::Scalar(o.asset_bf.bytes), o.value,
                          secp::Scalar(o.value_bf.bytes)},
            .wildcard_index = 0,
            .ext_int = zorv_purse::descriptor::Chain::External,
            .is_spent = false,
            .address = *descriptor.address(0, elements::Network::ElementsRegtest),
        };
    }

    // ---- the trading server ----

    // The requests the model sent the trading server, a market request under its own method
    // ("get_quote").
    std::vector<SentRequest> sent() const {
        static const std::regex kMarketMethod(R"re(^\{"(\w+)")re");
        std::vector<SentRequest> out;
        for (const auto* e : harness.all_effects()) {
            auto request = server_request(*e);
            if (!request) continue;
            std::smatch match;
            if (request->method == "Market" &&
                std::regex_search(request->payload, match, kMarketMethod)) {
                request->method = match[1];
            }
            out.push_back(std::move(*request));
        }
        return out;
    }
    std::vector<SentRequest> sent(std::string_view method) const {
        std::vector<SentRequest> out;
        for (auto& r : sent()) {
            if (r.method == method) out.push_back(std::move(r));
        }
        return out;
    }
    SentRequest last(std::string_view method) const {
        auto all = sent(method);
        EXPECT_FALSE(all.empty()) << "no " << method << " request";
        return all.empty() ? SentRequest{} : all.back();
    }

    Effects& respond(std::int64_t id, std::string_view result) {
        return harness.send(
            runtime::msg::Ws{ws, ws_mng::Received{ws_mng::Text(answer_text(id, result))}});
    }
    Effects& answer(std::string_view method, const mkt::Response& response) {
        return respond(last(method).id,
                       R"({"Ok":{"Market":)" + codec::json::write(response) + "}}");
    }
    Effects& refuse(std::string_view method, std::string_view code, std::string_view message) {
        return respond(last(method).id, std::string(R"({"Err":{"code":")") + std::string(code) +
                                            R"(","message":")" + std::string(message) + "\"}}");
    }

    // ---- the Liquid manager ----

    // The requests of `kind` that the model sent the manager, in order.
    template <class R>
    std::vector<std::pair<zorv::ReqId, const R*>> liquid() const {
        std::vector<std::pair<zorv::ReqId, const R*>> out;
        for (const auto* e : harness.all_effects()) {
            const auto* request = std::get_if<effect::Liquid>(e);
            if (request == nullptr) continue;
            if (const auto* typed = std::get_if<R>(&request->request)) {
                out.emplace_back(request->id, typed);
            }
        }
        return out;
    }

    // ---- steps ----

    // The instance of `which`.
    swap::Model& instance(swap::Which which = swap::Which::Popup) {
        return *model.swap_model(which);
    }
    // The change address of the running start, as the manager gives it.
    void change_address_arrives() {
        const auto asked = liquid<zorv::request::ChangeAddress>();
        ASSERT_FALSE(asked.empty());
        harness.answer_liquid(asked.back().first,
                              zorv::Response(zorv::response::ChangeAddress{f.change()}));
    }
    // The server takes the subscription of the last start_quotes and pushes the fixture's quote.
    void subscribed_and_quoted(swap::Which which = swap::Which::Popup,
                               std::uint64_t quote_id = kQuoteId) {
        answer("start_quotes",
               mkt::StartQuotesResponse{mkt::QuoteSubId{kSubscription}, mkt::AssetType::Base});
        ASSERT_TRUE(instance(which).started && instance(which).started->subscription);
        push_quote(quote_id);
        ASSERT_TRUE(std::holds_alternative<swap::quote_state::Quoted>(instance(which).quote));
    }
    void push_quote(std::uint64_t quote_id, std::uint64_t ttl_ms = 30'000) {
        mkt::QuoteNotif notif;
        notif.quote_sub_id = mkt::QuoteSubId{kSubscription};
        notif.status = mkt::QuoteSuccess{
            mkt::QuoteId{quote_id}, f.quote.base_amount,
            f.quote.quote_amount,   f.quote.server_fee,
            f.quote.fixed_fee,      velmarin_types::duration_ms::DurationMs{ttl_ms}};
        harness.run([&](Model& m, Effects& e) { m.instant_swap_quote(kAcceptWallet, notif, e); });
    }
    // The popup of the wallet with the fixture's deliver amount typed and its quote live.
    void popup_quoted() {
        harness.ui(ui::msg::Main{ui::main_msg::InstantSwap{}});
        ASSERT_TRUE(model.instant_swap.has_value());
        change_address_arrives();
        harness.ui(ui::msg::InstantSwap{ui::swap_msg::SetDeliverAmount{"0.0006"}});
        subscribed_and_quoted();
    }
    // Swap pressed: the quote accepted and get_quote sent.
    void swap_pressed() {
        const auto before = sent("get_quote").size();
        harness.ui(ui::msg::InstantSwap{ui::page_msg::Swap{}});
        ASSERT_TRUE(std::holds_alternative<swap::accept_state::Accepting>(instance().accept));
        ASSERT_EQ(sent("get_quote").size(), before + 1);
    }
    // get_quote answered with the variant of the fixture.
    Effects& pset_arrives(std::string_view variant) {
        return answer("get_quote", mkt::Response(f.get_quote(variant)));
    }

    bool holds_phrase(swap::Which which = swap::Which::Popup) {
        return holds_phrase_in(instance(which));
    }
    static bool holds_phrase_in(const swap::Model& m) {
        const auto* accepting = std::get_if<swap::accept_state::Accepting>(&m.accept);
        return accepting != nullptr && accepting->mnemonic.has_value();
    }

    Harness harness{accepted()};
    Model& model;
    const fx::Fixture& f = fx::committed();
    ws_mng::WsId ws{};
};

}  // namespace velmarin_desktop::model::testing
