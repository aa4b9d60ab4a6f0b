// USDt transfers through the model on the real executor, key-value manager and Liquid account
// manager, against the fake transfer service and a fake Electrum server of a confidential chain
// on the main network: the rates, a Tron deposit pipe, a send to Tron up to its broadcast, both
// pipes read back from the wallet file, and the service's failures as the user sees them.
#include <gtest/gtest.h>

#include "testing/fakes/fake_electrum/src/liquid_builder.h"
#include "testing/fakes/fake_electrum/src/server.h"
#include "testing/fakes/fake_http/src/server.h"
#include "testing/fakes/fake_ostrelle/src/service.h"
#include "testing/harnesses/model_harness/src/builders.h"
#include "velmarin_desktop/tests/executor_fixture.h"
#include "velmarin_desktop/tests/model_fixture.h"
#include "velmarin_wallet/src/kvdb.h"
#include "velmarin_wallet/src/network.h"
#include "velmarin_wallet/src/wallet_file.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace build = testing_model_harness::build;
namespace ostrelle = velmarin_wallet::ostrelle;
namespace om = ui::ostrelle_msg;
using velmarin_wallet::account::Account;
using velmarin_wallet::network::Network;
using zorv_purse::descriptor::Chain;

constexpr std::string_view kTron = "TA4Y62o6YC2Zsck9rZVGTvqW1AQ7X9zTnj";
constexpr std::uint64_t kUsdt = 100'000'000;  // 1 USDt in base units

const elements::AssetId& usdt() {
    return velmarin_wallet::network::parameters(Network::Mainnet).usdt_asset;
}
const elements::AssetId& lbtc() {
    return velmarin_wallet::network::parameters(Network::Mainnet).policy_asset;
}

// A copy of the first page of that kind, as the stack is a temporary of the model's view.
template <class P>
std::optional<P> find_page(const ui::Pages& stack) {
    for (const ui::UiPage& p : stack) {
        if (const auto* found = std::get_if<P>(&p)) return *found;
    }
    return std::nullopt;
}

struct TransferEndToEnd : ::testing::Test, ExecutorModel {
    build::WalletContent content = build::WalletContent(Network::Mainnet).liquid(Account::P2wpkh);
    fake_electrum::LiquidBuilder chain{lbtc()};
    std::optional<fake_electrum::Server> electrum;
    fake_ostrelle::Service service;
    std::string path;

    TransferEndToEnd() { with_liquid_manager(); }

    const zorv_purse::descriptor::PurseDescriptor& descriptor() const {
        return content.content().accounts.at(Account::P2wpkh);
    }
    fake_electrum::LiquidOutput pay_to(std::uint32_t index, const elements::AssetId& asset,
                                       std::uint64_t value) const {
        const auto derived = descriptor().derive_script_and_blinding_key(
            Chain::External, *bitcoin::ChildNumber::normal(index));
        return {derived->first, asset, value, derived->second};
    }
    // The wallet's receive address at `index`, derived apart from the account manager.
    std::string address_at(std::uint32_t index) const {
        return descriptor().address(index, elements::Network::Liquid)->to_string();
    }

    Model& m() { return harness->model(); }
    wallet::Wallet& w() { return m().wallets.begin()->second; }
    ui::Pages view() { return m().view(); }
    wallet::AccountData& account() { return w().accounts.at(Account::P2wpkh); }
    void use_electrum() {
        m().settings.electrum_servers.set(
            Network::Mainnet, velmarin_wallet::electrum_server::Chain::Liquid,
            velmarin_wallet::electrum_server::Address{"127.0.0.1", electrum->port(), false});
    }
    void ui(ui::UiOstrelle message) { harness->ui(ui::msg::Ostrelle{std::move(message)}); }
    // Opens the dialog and waits for the service's rates.
    void open_dialog() {
        m().selected_wallet = 0;
        harness->ui(ui::msg::Main{ui::main_msg::Ostrelle{}});
        ASSERT_TRUE(m().ostrelle.has_value()) << ::testing::PrintToString(m().errors);
        pump_until([&] { return w().ostrelle_info.has_value() || m().ostrelle_error.has_value(); });
    }
    // Hands the model the executor's answers until a new error shows or `done` holds.
    void until(const std::function<bool(const ui::Pages&)>& done) {
        const std::size_t errors = m().errors.size();
        pump_until([&] { return m().errors.size() > errors || done(view()); });
    }

    // A wallet of 500 USDt and 0.001 L-BTC in two confirmed coins, opened from its file with
    // the fake as its Electrum server, and synced; the transfer service selected.
    void SetUp() override {
        chain.pay({pay_to(0, usdt(), 500 * kUsdt), pay_to(1, lbtc(), 100'000)});
        chain.mine();
        electrum.emplace(chain.chain());
        env.set("VELMARIN_OSTRELLE_URL", service.base_url());
        start();
        use_electrum();
        open_file("usdt.vmk", content.rows());
        path = w().path;
        pump_until([&] { return account().synced && account().utxos.size() == 2; });
    }
};

TEST_F(TransferEndToEnd, ADepositPipeAndASendPipeAreKeptInTheWalletFile) {
    open_dialog();
    ASSERT_TRUE(w().ostrelle_info.has_value()) << m().ostrelle_error.value_or("");
    EXPECT_EQ(w().ostrelle_info->directions.size(), 6u);
    const auto form = find_page<ui::page::Ostrelle>(view());
    ASSERT_TRUE(form);
    EXPECT_TRUE(std::holds_alternative<ui::tether_rates::Loaded>(form->rates));
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].method, "GET");
    EXPECT_EQ(service.requests()[0].target, "/info");

    // Receive: a Tron deposit pipe that pays out to a fresh address of the wallet.
    ui(om::SelectChain{ui::TetherChain::Tron});
    until([](const ui::Pages& s) { return find_page<ui::page::OstrelleDeposit>(s).has_value(); });
    ASSERT_TRUE(m().errors.empty()) << m().errors.back();
    const std::string tron_deposit = service.deposit_address("tron");
    EXPECT_EQ(find_page<ui::page::OstrelleDeposit>(view())->address, tron_deposit);
    ASSERT_EQ(service.pipe_bodies().size(), 1u);
    const std::string payout = address_at(2);
    EXPECT_EQ(service.pipe_bodies()[0],
              R"({"depositChain":"tron","destChain":"liquid","destAddress":")" + payout + R"("})");
    const ostrelle::Pipe deposit_pipe{ostrelle::Chain::Tron, tron_deposit, ostrelle::Chain::Liquid,
                                      payout};
    EXPECT_EQ(w().pipes, std::vector<ostrelle::Pipe>{deposit_pipe});

    // Send: 100 USDt to a Tron address, up to the review.
    ui(om::Back{});
    ui(om::SetDirection{ui::TetherDirection::Send});
    ui(om::SetAddress{std::string(kTron)});
    ui(om::SetAmount{"100"});
    ui(om::Continue{});
    until([](const ui::Pages& s) {
        const auto review = find_page<ui::page::OstrelleConfirm>(s);
        return review && review->can_send;
    });
    ASSERT_TRUE(m().errors.empty()) << m().errors.back();
    const auto review = *find_page<ui::page::OstrelleConfirm>(view());
    const std::string liquid_deposit = service.deposit_address("liquid");
    EXPECT_EQ(review.deposit_address, liquid_deposit);
    EXPECT_EQ(review.address, kTron);
    EXPECT_EQ(review.summary.amount, "98.50") << "100 USDt less 0.5% and the pipe's 1 USDT fee";
    ASSERT_EQ(service.pipe_bodies().size(), 2u);
    EXPECT_EQ(
        service.pipe_bodies()[1],
        R"({"depositChain":"liquid","destChain":"tron","destAddress":"TA4Y62o6YC2Zsck9rZVGTvqW1AQ7X9zTnj","refundAddress":")" +
            address_at(3) + R"("})");

    // Signed with the phrase the file keeps, broadcast to the fake Electrum server.
    ui(om::Send{});
    until([](const ui::Pages& s) { return find_page<ui::page::OstrelleSent>(s).has_value(); });
    ASSERT_TRUE(m().errors.empty()) << m().errors.back();
    const auto sent = *find_page<ui::page::OstrelleSent>(view());
    EXPECT_EQ(sent.chain, "Tron");
    ASSERT_EQ(electrum->broadcasts().size(), 1u);
    const auto tx = elements::parse_transaction(electrum->broadcasts()[0]);
    ASSERT_TRUE(tx);
    EXPECT_EQ(elements::txid(*tx).to_string(), sent.txid);
    const auto deposit_script = elements::Address::parse(liquid_deposit)->script_pubkey();
    EXPECT_TRUE(std::ranges::any_of(tx->outputs, [&](const elements::TxOut& out) {
        return out.script_pubkey == deposit_script;
    })) << "the transaction pays the service's deposit address";
    const ostrelle::Pipe send_pipe{ostrelle::Chain::Liquid, liquid_deposit, ostrelle::Chain::Tron,
                                   std::string(kTron)};
    EXPECT_EQ(w().pipes, (std::vector<ostrelle::Pipe>{deposit_pipe, send_pipe}));

    // Both pipes are read back from the file, and the deposit address is shown again without
    // asking the service.
    restart({path});
    ASSERT_EQ(m().wallets.size(), 1u) << ::testing::PrintToString(m().errors);
    std::vector<ostrelle::Pipe> loaded = w().pipes;
    std::ranges::sort(loaded, {}, &ostrelle::Pipe::deposit_address);
    std::vector<ostrelle::Pipe> stored{deposit_pipe, send_pipe};
    std::ranges::sort(stored, {}, &ostrelle::Pipe::deposit_address);
    EXPECT_EQ(loaded, stored);
    open_dialog();
    ui(om::SelectChain{ui::TetherChain::Tron});
    const auto again = find_page<ui::page::OstrelleDeposit>(view());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->address, tron_deposit);
    EXPECT_EQ(service.pipe_bodies().size(), 2u);
}

TEST_F(TransferEndToEnd, TheServicesFailuresReachTheUserAsTheirTexts) {
    using fake_ostrelle::Reply;
    // Rates that do not come are kept for the rates line, never reported; a retry asks at once.
    service.script("/info", Reply::bare(503));
    open_dialog();
    EXPECT_EQ(m().ostrelle_error, std::optional<std::string>("Ostrelle: HTTP status 503"));
    const auto form = find_page<ui::page::Ostrelle>(view());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->rates, ui::TetherRates{ui::tether_rates::Failed{"Ostrelle: HTTP status 503"}});
    EXPECT_TRUE(m().errors.empty());
    ui(om::RetryRates{});
    pump_until([&] { return w().ostrelle_info.has_value(); });
    EXPECT_EQ(m().ostrelle_error, std::nullopt);
    EXPECT_EQ(find_page<ui::page::Ostrelle>(view())->rates,
              ui::TetherRates{ui::tether_rates::Loaded{}});

    std::uint16_t refused = 0;
    {
        fake_http::Server gone;
        refused = gone.port();
    }
    const struct {
        std::optional<Reply> reply;  // none: nothing listens at the service's address
        std::string text;            // the reported text, or its start when it ends with "…"
    } cases[] = {
        {Reply::error(451, "x"), "Ostrelle is not available in your country."},
        {Reply::bare(503), "Ostrelle: HTTP status 503"},
        {Reply::error(503, "maintenance"),
         "Ostrelle is not taking new transfers right now: maintenance"},
        {Reply::error(403, "sanctioned address"),
         "Ostrelle declined this address: sanctioned address"},
        {Reply::error(429, "slow down"),
         "Too many Ostrelle requests from this connection, try again later."},
        {Reply::not_json(500), "Ostrelle: HTTP status 500"},
        {Reply::closed(), "Ostrelle: …"},
        {std::nullopt, "Ostrelle: …"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.reply) {
            service.script("/pipes", *c.reply);
        } else {
            env.set("VELMARIN_OSTRELLE_URL", "http://127.0.0.1:" + std::to_string(refused) + "/");
        }
        const std::size_t before = m().errors.size();
        ui(om::SelectChain{ui::TetherChain::Ethereum});
        pump_until([&] { return m().errors.size() > before; });
        const std::string& shown = m().errors.back();
        if (c.text.ends_with("…")) {
            const std::string start = c.text.substr(0, c.text.size() - std::string("…").size());
            EXPECT_TRUE(shown.starts_with(start) && shown.size() > start.size()) << shown;
        } else {
            EXPECT_EQ(shown, c.text);
        }
        EXPECT_TRUE(std::holds_alternative<ostrelle_dialog::state::Form>(m().ostrelle->state))
            << "back on the form";
        EXPECT_TRUE(w().pipes.empty()) << "nothing stored";
    }
    EXPECT_EQ(service.pipes().size(), 0u) << "every pipe request got a scripted answer";
}

}  // namespace
}  // namespace velmarin_desktop::model
