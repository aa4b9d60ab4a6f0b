// What the peg form costs on every render, on one core: its view (the side lists, the calculation
// and its texts) over a wallet of 5,000 Liquid coins (a peg-out) and one of 5,000 Bitcoin coins
// (a peg-in), 1,000 renders each with the inputs unchanged. The selection memo must keep the
// selectors out of all but the first render: the target is one selector call in all and under
// 0.2 ms per render. One uncached selection over the same coins is printed beside it, to be read
// against bench/coin_select_bench.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "bench/support.h"
#include "testing/harnesses/model_harness/src/builders.h"
#include "velmarin_desktop/src/model/peg/model.h"
#include "velmarin_desktop/src/model/wallet.h"

namespace {

namespace build = testing_model_harness::build;
namespace model = velmarin_desktop::model;
namespace peg = velmarin_desktop::model::peg;
namespace ui = velmarin_desktop::ui;
namespace sv = velmarin_api::subscribed_value;
using velmarin_wallet::account::Account;
using velmarin_wallet::account::BtcAccount;
using velmarin_wallet::network::Network;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kCoins = 5'000;
constexpr int kRenders = 1'000;

bitcoin::Txid numbered(std::uint32_t n, std::uint8_t chain) {
    bitcoin::Txid id;
    id.bytes.fill(chain);
    for (int i = 0; i < 4; ++i)
        id.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
    return id;
}

// A mainnet wallet with a started account on each chain, 5,000 coins in each, connected to the
// server with every peg value pushed and one payout rate listed.
model::Wallets bench_wallets() {
    const auto content =
        build::WalletContent(Network::Mainnet).liquid(Account::P2wpkh).bitcoin(BtcAccount::P2wpkh);
    const velmarin_wallet::server_urls::ServerUrls urls{"wss://a.invalid/", "wss://b.invalid/",
                                                        "ws://127.0.0.1:9/api"};
    auto wallet = *model::wallet::open("/w/bench.vmk", velmarin_wallet::kv_man::DbId{1},
                                       content.rows(), urls, std::nullopt);
    const auto& lbtc = velmarin_wallet::network::parameters(Network::Mainnet).policy_asset;
    std::mt19937_64 random(5);
    std::uniform_int_distribution<std::uint64_t> amount(1'000, 5'000'000);
    auto& liquid = wallet.accounts.at(Account::P2wpkh);
    liquid.account_id = velmarin_wallet::zorv_mng::AccountId{1};
    auto& bitcoin = wallet.btc_accounts.at(BtcAccount::P2wpkh);
    bitcoin.account_id = velmarin_wallet::bdk_mng::AccountId{2};
    for (std::uint32_t n = 0; n < kCoins; ++n) {
        liquid.utxos.push_back(build::liquid_coin(numbered(n, 0x4c), n % 3, lbtc, amount(random), n,
                                                  Network::Mainnet));
        bitcoin.utxos.push_back(build::btc_coin(numbered(n, 0x42), n % 3, amount(random), 800'000));
    }
    wallet.server_connected = true;
    for (const velmarin_api::SubscribedValue& value :
         {velmarin_api::SubscribedValue(sv::PegInMinAmount{100'000}),
          velmarin_api::SubscribedValue(sv::PegInWalletBalance{10'000'000'000}),
          velmarin_api::SubscribedValue(sv::PegInFixedFee{1'000}),
          velmarin_api::SubscribedValue(sv::PegInFeeRate{0.001}),
          velmarin_api::SubscribedValue(sv::PegOutMinAmount{100'000}),
          velmarin_api::SubscribedValue(sv::PegOutWalletBalance{10'000'000'000}),
          velmarin_api::SubscribedValue(sv::PegOutNextBlockFeeRate{{4.0}}),
          velmarin_api::SubscribedValue(sv::PegOutFeeRate{0.001}),
          velmarin_api::SubscribedValue(sv::PegOutFixedFeeVsize{141})}) {
        wallet.subscribed_values.insert_or_assign(velmarin_api::type_of(value), value);
    }
    velmarin_api::ServerStatus status;
    status.bitcoin_fee_rates = {{1, {12.5}}, {6, {3.0}}};
    wallet.server_status = std::move(status);
    model::Wallets wallets;
    wallets.emplace(wallet.id, std::move(wallet));
    return wallets;
}

// One render of the form's view: both side lists with the sides in effect, the calculation for
// the sending wallet and the texts of its amounts.
bool render(const peg::Model& dialog, const model::Wallets& wallets) {
    const auto pages = dialog.view(wallets);
    const auto* form = std::get_if<ui::page::Peg>(&pages.front());
    return form != nullptr && form->to.has_value() && form->amounts && form->amounts->ready;
}

struct Figures {
    double per_render_ms = 0;
    int calls = 0;
    bool priced = false;
    double uncached_ms = 0;
};

Figures measure(peg::Model dialog, const model::Wallets& wallets) {
    int calls = 0;
    dialog.selectors.liquid = [&calls](velmarin_common::utxo_select::Args args) {
        ++calls;
        return velmarin_common::utxo_select::select(std::move(args));
    };
    dialog.selectors.bitcoin = [&calls](velmarin_common::btc_select::Args args) {
        ++calls;
        return velmarin_common::btc_select::select(std::move(args));
    };
    Figures figures;
    figures.priced = true;
    const auto start = Clock::now();
    for (int i = 0; i < kRenders; ++i) figures.priced = render(dialog, wallets) && figures.priced;
    figures.per_render_ms =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kRenders;
    figures.calls = calls;

    // The same selection again, past the memo.
    const auto& args = dialog.selections.entries().front().first;
    const auto again = Clock::now();
    if (const auto* liquid = std::get_if<peg::SelectArgs::Liquid>(&args.kind)) {
        figures.priced =
            velmarin_common::utxo_select::select(liquid->args).has_value() && figures.priced;
    } else {
        const auto& bitcoin = std::get<peg::SelectArgs::Bitcoin>(args.kind).args;
        figures.priced = velmarin_common::btc_select::select(bitcoin).has_value() && figures.priced;
    }
    figures.uncached_ms = std::chrono::duration<double, std::milli>(Clock::now() - again).count();
    return figures;
}

void report(const char* what, const Figures& f) {
    std::printf(
        "%s: %.4f ms per render over %d renders, %d selector call%s (target: 1 call, "
        "under 0.2 ms); one uncached selection: %.3f ms%s\n",
        what, f.per_render_ms, kRenders, f.calls, f.calls == 1 ? "" : "s", f.uncached_ms,
        f.priced ? "" : " (NOT PRICED)");
}

}  // namespace

int main() {
    bench::pin_to_one_core();

    const auto wallets = bench_wallets();
    const auto id = wallets.begin()->first;

    peg::Model peg_out;
    peg_out.from = ui::peg_choice::Wallet{id, ui::Chain::Liquid};
    peg_out.amount = "0.5";
    const Figures out = measure(std::move(peg_out), wallets);
    report("peg-out, 5000 Liquid coins", out);

    peg::Model peg_in;
    peg_in.from = ui::peg_choice::Wallet{id, ui::Chain::Bitcoin};
    peg_in.amount = "0.5";
    peg_in.amount_is_recv = true;
    peg_in.estimates.emplace(id, peg::estimates::Ready{10'000, 5'000, 2'500});
    const Figures in = measure(std::move(peg_in), wallets);
    report("peg-in, 5000 Bitcoin coins", in);

    const bool met = out.calls == 1 && in.calls == 1 && out.per_render_ms < 0.2 &&
                     in.per_render_ms < 0.2 && out.priced && in.priced;
    return met ? 0 : 1;
}
