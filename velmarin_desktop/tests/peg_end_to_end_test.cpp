// A peg-out from one wallet to another through the model on the real executor, key-value,
// Liquid, Bitcoin and websocket managers, against the fake trading server chosen as the regtest
// server and a fake Electrum server of the Liquid chain: the form, the server's order, the
// funding transaction signed and broadcast, the order kept in both wallet files, the server's
// pushed status on the status popup; and a server that refuses the order.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <string>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/codec/src/json/codec.h"
#include "testing/fakes/fake_electrum/src/liquid_builder.h"
#include "testing/fakes/fake_electrum/src/server.h"
#include "testing/fakes/fake_trading_server/src/server.h"
#include "velmarin_desktop/tests/executor_fixture.h"
#include "velmarin_desktop/tests/peg_fixture.h"
#include "velmarin_wallet/src/server_urls.h"

namespace velmarin_desktop::model::testing {
namespace {

using namespace peg_test;
using fake_trading_server::Answer;
using fake_trading_server::ok;
using zorv_purse::descriptor::Chain;
namespace api = velmarin_api;
namespace msg = ui::peg_msg;

constexpr std::uint64_t kCoin = 100'000'000;

template <class P>
std::optional<P> find_page(const ui::Pages& stack) {
    for (const ui::UiPage& p : stack) {
        if (const auto* found = std::get_if<P>(&p)) return *found;
    }
    return std::nullopt;
}

struct PegEndToEnd : ::testing::Test, ExecutorModel {
    fake_trading_server::Server trading;
    // Wallet A pays from its Liquid side; wallet B receives on its Bitcoin side.
    build::WalletContent payer = build::WalletContent(Network::Regtest).liquid(Account::P2wpkh);
    build::WalletContent payee = build::WalletContent(Network::Regtest)
                                     .mnemonic(build::kOtherPhrase)
                                     .liquid(Account::P2wpkh)
                                     .bitcoin(BtcAccount::P2tr);
    fake_electrum::LiquidBuilder chain{lbtc(Network::Regtest)};
    std::optional<fake_electrum::Server> electrum;
    const api::HashN<32> order_id = build::order_id(0x7e);
    const std::string peg_address =
        liquid_address(AddressKind::P2wpkh, Network::Regtest, true, 0x51);
    DbId a{};
    DbId b{};
    std::string path_a;
    std::string path_b;

    PegEndToEnd() {
        with_liquid_manager();
        with_bitcoin_manager();
        with_ws_manager();
    }

    Model& m() { return harness->model(); }
    wallet::Wallet& w(DbId id) { return m().wallets.at(id); }
    ui::Pages view() { return m().view(); }
    void ui(ui::UiPeg message) { harness->ui(ui::msg::Peg{std::move(message)}); }
    // Hands the model the executor's answers until a new error shows or `done` holds.
    void until(const std::function<bool()>& done) {
        const std::size_t errors = m().errors.size();
        pump_until([&] { return m().errors.size() > errors || done(); });
    }

    DbId open(const std::string& name, const build::WalletContent& content, std::string& path) {
        path = (harness->dirs().wallets_dir / name).string();
        auto db = velmarin_wallet::kvdb::KvDb::save(path, content.rows());
        EXPECT_TRUE(db);
        std::move(*db).close();
        const std::size_t before = m().wallets.size();
        harness->run([&](Model& model, Effects& e) { model.open_wallet(path, e); });
        pump_until([&] { return m().wallets.size() > before || !m().errors.empty(); });
        for (const auto& [id, wallet] : m().wallets) {
            if (wallet.path == path) return id;
        }
        ADD_FAILURE() << "the wallet did not open: " << ::testing::PrintToString(m().errors);
        return DbId{};
    }

    // Both wallets open and connected, A funded with one coin and synced, the server's peg-out
    // values pushed and its payout rates listed.
    void SetUp() override {
        const auto& descriptor = payer.content().accounts.at(Account::P2wpkh);
        const auto derived = descriptor.derive_script_and_blinding_key(
            Chain::External, *bitcoin::ChildNumber::normal(0));
        ASSERT_TRUE(derived);
        chain.pay({{derived->first, lbtc(Network::Regtest), kCoin, derived->second}});
        chain.mine();
        electrum.emplace(chain.chain());

        auto status = build::server_status(Network::Regtest);
        status.bitcoin_fee_rates = {{1, {2.5}}, {6, {1.0}}};
        trading.answer("ServerStatus", Answer{ok("ServerStatus", codec::json::write(status))});
        trading.answer("SubscribeValue", Answer{ok("SubscribeValue", "{}")});
        trading.answer("PegStatus", Answer{ok("PegStatus", codec::json::write(no_deposit()))});
        env.set(std::string(velmarin_wallet::server_urls::kRegtestVariable), trading.base_url());
        start();
        m().server_urls = velmarin_wallet::server_urls::ServerUrls::from_env();

        a = open("payer.vmk", payer, path_a);
        b = open("payee.vmk", payee, path_b);
        ASSERT_FALSE(HasFailure());
        pump_until([&] {
            return w(a).server_connected && w(b).server_connected && w(a).server_status &&
                   w(b).btc_accounts.at(BtcAccount::P2tr).account_id.has_value();
        });
        connect_liquid(a, Account::P2wpkh, electrum->url());
        ASSERT_FALSE(HasFatalFailure());
        for (const api::SubscribedValue& value :
             {api::SubscribedValue{api::subscribed_value::PegOutMinAmount{100'000}},
              api::SubscribedValue{api::subscribed_value::PegOutFeeRate{0.001}},
              api::SubscribedValue{api::subscribed_value::PegOutFixedFeeVsize{200}},
              api::SubscribedValue{api::subscribed_value::PegOutWalletBalance{10 * kCoin}}}) {
            trading.notify("SubscribedValue",
                           codec::json::write(api::SubscribedValueNotification{value}));
        }
        pump_until([&] { return w(a).subscribed_values.size() >= 4; });
    }

    api::PegStatus no_deposit() const {
        api::PegStatus status;
        status.order_id = order_id;
        status.peg_in = false;
        status.addr = peg_address;
        return status;
    }

    // The form filled in: 0.1 from A's Liquid side to B's Bitcoin side, then Continue.
    void request_order() {
        m().selected_wallet =
            static_cast<std::size_t>(std::distance(m().wallets.begin(), m().wallets.find(a)));
        harness->ui(ui::msg::Main{ui::main_msg::Peg{}});
        ASSERT_TRUE(m().peg.has_value());
        ui(msg::SetFrom{side(a.value, ui::Chain::Liquid)});
        ui(msg::SetTo{side(b.value, ui::Chain::Bitcoin)});
        ui(msg::SetSendAmount{"0.1"});
        ASSERT_TRUE(m().errors.empty()) << m().errors.back();
        ui(msg::Continue{});
        ASSERT_TRUE(m().errors.empty()) << m().errors.back();
        until([&] { return !std::holds_alternative<peg::state::Requesting>(m().peg->state); });
    }
};

TEST_F(PegEndToEnd, APegOutFromWalletToWalletIsSentKeptAndFollowed) {
    trading.answer(
        "Peg", Answer{ok("Peg", R"({"order_id":")" + order_id.to_string() + R"(","peg_addr":")" +
                                    peg_address +
                                    R"(","created_at":1,"expires_at":2,"recv_amount":null})")});
    request_order();
    ASSERT_TRUE(m().errors.empty()) << m().errors.back();
    ASSERT_TRUE(std::holds_alternative<peg::state::Created>(m().peg->state));

    // The order went out on A's link, to B's payout address, at the first payout rate.
    std::optional<std::string> peg_request;
    for (const auto& request : trading.requests()) {
        if (request.method == "Peg") peg_request = request.text;
    }
    ASSERT_TRUE(peg_request);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(*peg_request, found, std::regex(R"re("recv_addr":"(\w+)")re")))
        << *peg_request;
    const std::string payout_address = found[1];
    ASSERT_TRUE(bitcoin::Address::parse(payout_address, bitcoin::Network::Regtest))
        << payout_address;
    EXPECT_NE(peg_request->find(R"("fee_rate":2.5)"), std::string::npos) << *peg_request;

    const auto order = find_page<ui::PegOrder>(view());
    ASSERT_TRUE(order);
    EXPECT_EQ(order->tx_stage, ui::TxStage::Ready);
    EXPECT_EQ(order->peg_address, peg_address);

    // Send: signed with A's phrase, broadcast to the Liquid server, the sent notice.
    ui(ui::page_msg::Send{});
    until([&] { return std::holds_alternative<peg::state::Sent>(m().peg->state); });
    ASSERT_TRUE(m().errors.empty()) << m().errors.back();
    const std::string txid = std::get<peg::state::Sent>(m().peg->state).txid;
    ASSERT_EQ(electrum->broadcasts().size(), 1u);
    const auto tx = elements::parse_transaction(electrum->broadcasts()[0]);
    ASSERT_TRUE(tx);
    EXPECT_EQ(elements::txid(*tx).to_string(), txid);
    const auto peg_script = elements::Address::parse(peg_address)->script_pubkey();
    EXPECT_TRUE(std::ranges::any_of(tx->outputs, [&](const elements::TxOut& out) {
        return out.script_pubkey == peg_script;
    })) << "the funding transaction pays the server's peg address";
    EXPECT_TRUE(find_page<ui::page::PegSent>(view()).has_value());

    // Both wallets hold the order: A as the payer with the txid, B as the receiver without.
    ASSERT_EQ(w(a).pegs.size(), 1u);
    ASSERT_EQ(w(b).pegs.size(), 1u);
    const auto held_a = w(a).pegs[0];
    const auto held_b = w(b).pegs[0];
    EXPECT_EQ(held_a.order_id, order_id);
    EXPECT_TRUE(held_a.order.sender);
    EXPECT_EQ(held_a.order.funding_txid, txid);
    EXPECT_TRUE(held_b.order.receiver);
    EXPECT_EQ(held_b.order.receive_address, payout_address);
    EXPECT_EQ(held_b.order.funding_txid, std::nullopt);
    harness->ui(ui::msg::Peg{ui::page_msg::Close{}});

    // The server pushes the deposit it saw; the status popup shows it on A.
    auto seen = no_deposit();
    seen.list.push_back(build::peg_tx(10'000'000, api::PegTxState::Detected, 1));
    seen.list[0].tx_hash = *api::HashN<32>::from_hex(txid);
    trading.notify("PegStatus", codec::json::write(seen));
    pump_until([&] {
        const auto found = w(a).peg_statuses.find(order_id);
        return found != w(a).peg_statuses.end() && !found->second.list.empty();
    });
    harness->ui(ui::msg::Main{ui::main_msg::OpenPeg{order_id.to_string()}});
    const auto status = find_page<ui::page::PegStatus>(view());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->order_id, order_id.to_string());
    EXPECT_EQ(status->peg_address, peg_address);
    EXPECT_EQ(status->recv_address, payout_address);
    ASSERT_EQ(status->txs.size(), 1u);
    EXPECT_EQ(status->txs[0].txid, txid);
    EXPECT_EQ(status->txs[0].amount, "0.10000000 rLBTC");
    EXPECT_EQ(status->txs[0].state, texts::tx::peg_status::detected());
    EXPECT_TRUE(status->peg_out);
    EXPECT_TRUE(status->can_use_wallet_address);

    // The records read back from both wallet files as they were kept.
    restart({path_a, path_b});
    ASSERT_EQ(m().wallets.size(), 2u) << ::testing::PrintToString(m().errors);
    for (const auto& [id, wallet] : m().wallets) {
        ASSERT_EQ(wallet.pegs.size(), 1u) << wallet.path;
        EXPECT_EQ(wallet.pegs[0], wallet.path == path_a ? held_a : held_b);
    }
}

TEST_F(PegEndToEnd, AnOrderTheServerRefusesReturnsTheFormWithItsText) {
    trading.answer("Peg", Answer{fake_trading_server::err("ServerError", "no pegs today")});
    request_order();
    ASSERT_EQ(m().errors.size(), 1u);
    EXPECT_NE(m().errors[0].find("server error: ServerError: no pegs today"), std::string::npos)
        << m().errors[0];
    ASSERT_TRUE(std::holds_alternative<peg::state::Edit>(m().peg->state));
    const auto form = find_page<ui::page::Peg>(view());
    ASSERT_TRUE(form && form->amounts);
    EXPECT_EQ(form->amounts->send_amount, "0.1");
    EXPECT_TRUE(electrum->broadcasts().empty());
    EXPECT_TRUE(w(a).pegs.empty());
    EXPECT_TRUE(w(b).pegs.empty());
}

}  // namespace
}  // namespace velmarin_desktop::model::testing
