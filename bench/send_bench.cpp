// What the send page's review adds, on one core, to the coin selection it runs: a mainnet wallet
// with 5,000 Liquid coins over 40 assets in two accounts, and one with 2,000 Bitcoin coins in two
// accounts. Each review is timed whole (the wallet's spendable coins, the recipients, the
// selection, the review's outputs) beside the plain selection over the same coins and recipients;
// the difference is what the page adds (limit 20 ms each). Also the page's view of a form and of
// a confirmation on that wallet (limit 2 ms, it runs on every render), and the payjoin selection
// with an offer of 20 service coins beside its plain coin selection (limit 20 ms above it).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/support.h"
#include "platform/bitcoin/src/address.h"
#include "platform/elements/src/address.h"
#include "testing/harnesses/model_harness/src/builders.h"
#include "velmarin_common/src/btc_select.h"
#include "velmarin_common/src/utxo_select.h"
#include "velmarin_common/src/utxo_select/payjoin.h"
#include "velmarin_desktop/src/model/build_tx.h"
#include "velmarin_desktop/src/model/send_tx.h"
#include "velmarin_desktop/src/model/wallet.h"
#include "velmarin_wallet/src/payjoin.h"

namespace {

using bench::best_ms;
namespace build = testing_model_harness::build;
namespace model = velmarin_desktop::model;
namespace send_tx = velmarin_desktop::model::send_tx;
namespace ui = velmarin_desktop::ui;
namespace utxo_select = velmarin_common::utxo_select;
namespace btc_select = velmarin_common::btc_select;
using velmarin_wallet::account::Account;
using velmarin_wallet::account::BtcAccount;
using velmarin_wallet::network::Network;
using Clock = std::chrono::steady_clock;

// These counts drive both the wallet builders and the printed headings, so the two agree when a
// size is changed.
constexpr std::uint32_t kLiquidCoins = 5'000;
constexpr std::uint32_t kAssets = 40;
constexpr std::uint32_t kBitcoinCoins = 2'000;
// One id serves both wallets because each lives in a `Wallets` map of its own.
constexpr model::WalletId kId{1};

// Writes n little-endian into the first four bytes and `chain` into the rest: n = 5,000 (0x1388)
// starts 88 13 00 00. Ids are distinct for each n, and a different `chain` byte keeps two series
// of coins from sharing an outpoint.
bitcoin::Txid numbered(std::uint32_t n, std::uint8_t chain) {
    bitcoin::Txid id;
    id.bytes.fill(chain);
    for (int i = 0; i < 4; ++i)
        id.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
    return id;
}

const elements::AssetId& lbtc() {
    return velmarin_wallet::network::parameters(Network::Mainnet).policy_asset;
}

// Number 0 is the policy asset. Other numbers are cut to one byte, so they must stay below 256 to
// remain distinct; the 40 used here do.
elements::AssetId asset(std::uint32_t n) {
    return n == 0 ? lbtc() : build::asset(static_cast<std::uint8_t>(n));
}

// Builds the wallet from the rows of `content`. The `.invalid` host names cannot resolve, so the
// URLs only fill the place of real ones.
model::wallet::Wallet open(const build::WalletContent& content) {
    const velmarin_wallet::server_urls::ServerUrls urls{"wss://a.invalid/", "wss://b.invalid/",
                                                        "ws://127.0.0.1:9/api"};
    return *model::wallet::open("/w/bench.vmk", kId, content.rows(), urls, std::nullopt);
}

// Coins of every size over the 40 assets, L-BTC the most frequent, in two started accounts.
model::wallet::Wallet liquid_wallet() {
    auto wallet = open(
        build::WalletContent(Network::Mainnet).liquid(Account::P2wpkh).liquid(Account::P2shWpkh));
    // Both ids of an account get the same number, 1 for the first account and 2 for the second;
    // the increment comes only after the second use.
    std::uint64_t id = 1;
    for (auto& [kind, account] : wallet.accounts) {
        account.account_id = velmarin_wallet::zorv_mng::AccountId{id};
        account.electrum_id = velmarin_wallet::zorv_mng::ElectrumId{id++};
    }
    auto& p = wallet.accounts.at(Account::P2wpkh);
    auto& q = wallet.accounts.at(Account::P2shWpkh);
    for (std::uint32_t n = 0; n < kLiquidCoins; ++n) {
        // Every fourth coin is L-BTC, 1,250 in all. The others take n % 40, which gives 125 coins
        // to each asset number not divisible by 4. A payment added to this benchmark needs such a
        // number, as 5 and 9 are, or L-BTC. Since even n go to `q`, all the L-BTC lies in the
        // P2shWpkh account, while odd assets lie in the P2wpkh one.
        const std::uint32_t which = n % 4 == 0 ? 0 : n % kAssets;
        // Values run from 1,000 to at most 5,000,999: n = 1 gives 8,919 and n = 1,000 gives
        // 2,920,000. 7,919 has no factor in common with 5,000,000, so no two coins have the same
        // value.
        const std::uint64_t value = 1'000 + (n * 7'919ull) % 5'000'000;
        (n % 2 ? p : q)
            .utxos.push_back(build::liquid_coin(numbered(n, 0x4c), n % 3, asset(which), value, 0,
                                                Network::Mainnet));
    }
    // Runs after the coins are in, because each entry takes its amount from the wallet's balance
    // at this point.
    for (std::uint32_t n = 0; n < kAssets; ++n) {
        wallet.balances.push_back({"asset", "A" + std::to_string(n), asset(n),
                                   wallet.balance_of(asset(n)), ui::ImageId{}, 8});
    }
    return wallet;
}

// Spreads the coins evenly: odd n to P2wpkh and even n to P2tr, 1,000 each, with values from the
// same formula as the Liquid coins.
model::wallet::Wallet bitcoin_wallet() {
    auto wallet = open(build::WalletContent(Network::Mainnet)
                           .bitcoin(BtcAccount::P2wpkh)
                           .bitcoin(BtcAccount::P2tr));
    // The accounts get ids 1 and 2 but share electrum id 1, unlike the Liquid accounts, which have
    // one each.
    std::uint64_t id = 1;
    for (auto& [kind, account] : wallet.btc_accounts) {
        account.account_id = velmarin_wallet::bdk_mng::AccountId{id++};
        account.electrum_id = velmarin_wallet::bdk_mng::ElectrumId{1};
    }
    auto& p = wallet.btc_accounts.at(BtcAccount::P2wpkh);
    auto& t = wallet.btc_accounts.at(BtcAccount::P2tr);
    for (std::uint32_t n = 0; n < kBitcoinCoins; ++n) {
        (n % 2 ? p : t)
            .utxos.push_back(
                build::btc_coin(numbered(n, 0x42), n % 3, 1'000 + (n * 7'919ull) % 5'000'000));
    }
    return wallet;
}

// Makes a confidential address: the script's hash is `fill` repeated 20 times, and the blinding
// key comes from a secret key of 32 such bytes. `fill` must be from 1 to 254, since all zeros and
// all 0xff are not valid secp256k1 secret keys.
elements::Address liquid_to(std::uint8_t fill) {
    crypto::Hash20 hash;
    hash.bytes.fill(fill);
    const auto key = secp::SecretKey::parse(base::Bytes(32, fill))->public_key();
    return *elements::Address::from_script(bitcoin::p2wpkh_script(hash), key,
                                           elements::Network::Liquid);
}

// The same kind of script as in `liquid_to`, but with no blinding key, as Bitcoin amounts are
// public.
bitcoin::Address bitcoin_to(std::uint8_t fill) {
    crypto::Hash20 hash;
    hash.bytes.fill(fill);
    return *bitcoin::Address::from_script(bitcoin::p2wpkh_script(hash), bitcoin::Network::Bitcoin);
}

}  // namespace

int main() {
    // Comes before any measurement, so that no timing includes a move between cores.
    bench::pin_to_one_core();

    // Liquid: L-BTC and two other assets to pay, the fee taken from the L-BTC output.
    model::Wallets liquid;
    liquid.emplace(kId, liquid_wallet());
    const auto& lw = liquid.at(kId);
    send_tx::Model page = send_tx::Model::open(kId, liquid).first;
    page.outputs = {
        send_tx::Output{send_tx::Output::Liquid{liquid_to(3), lbtc(), 123'456'789}},
        send_tx::Output{send_tx::Output::Liquid{liquid_to(4), asset(5), 7'654'321}},
        send_tx::Output{send_tx::Output::Liquid{liquid_to(5), asset(9), 1'111'111}},
    };
    // An index into `outputs`. The selections below pass the same 0, so they solve the same
    // problem as the page.
    page.deduct_fee = 0;
    std::size_t spendable = 0;
    // The count is kept for the report, which also shows that the call found coins.
    const double spendable_ms = best_ms(20, [&] { spendable = lw.spendable_utxos().utxos.size(); });
    std::vector<velmarin_wallet::zorv_mng::TxRecipient> recipients;
    for (const auto& output : page.outputs) {
        // Each output above was made as Liquid; any other kind would make this `std::get` throw.
        // The list keeps the order of the outputs, which the fee index relies on.
        const auto& l = std::get<send_tx::Output::Liquid>(output.kind);
        recipients.push_back({l.address, l.asset_id, l.amount});
    }
    bool selected = false;
    const double select_ms = best_ms(
        10, [&] { selected = model::build_tx::liquid_select(lw, recipients, 0).has_value(); });
    // The arguments are built once, outside the timed call, so gathering the coins and converting
    // the recipients are not part of the plain figure and show up in the difference. The L-BTC
    // payment alone needs at least 25 coins, as none is worth more than 5,000,999.
    utxo_select::Args args;
    args.policy_asset = lbtc();
    args.utxos = lw.spendable_utxos().utxos;
    for (const auto& r : recipients) {
        args.recipients.push_back(
            {utxo_select::RecipientAddress::known(r.address), r.asset_id, r.amount});
    }
    args.deduct_fee = 0;
    const double plain_ms = best_ms(10, [&] { (void)utxo_select::select(args); });
    bool reviewed = false;
    const double review_ms = best_ms(10, [&] {
        // A review changes the page's state, so each round works on a copy and `page` stays in its
        // form for the later measurements. The time of the copy is included in the figure.
        send_tx::Model copy = page;
        const auto outcome = copy.update(liquid, ui::send_tx_msg::Review{});
        // Success means both that the page reached its review and that it asked its caller for
        // nothing.
        reviewed = std::holds_alternative<send_tx::state::Reviewing>(copy.state) &&
                   std::holds_alternative<send_tx::outcome::Nothing>(outcome);
    });

    // Bitcoin: one payment at 12.5 sat/vB, the fee added on top.
    model::Wallets bitcoin;
    bitcoin.emplace(kId, bitcoin_wallet());
    const auto& bw = bitcoin.at(kId);
    send_tx::Model btc_page = send_tx::Model::open(kId, bitcoin).first;
    // With no coin above 5,000,999, this payment takes at least 198 of the 2,000 coins, which
    // makes the selection do real work.
    btc_page.outputs = {send_tx::Output{send_tx::Output::Bitcoin{bitcoin_to(3), 987'654'321}}};
    btc_page.fee_choice.selected = send_tx::FeeChoice::Custom{};
    btc_page.fee_choice.custom_rate = "12.5";
    bool btc_selected = false;
    // The rate is per 1,000 weight units: 12.5 sat/vB times 1,000, divided by 4 weight units per
    // vbyte, is 3,125. It must match `custom_rate`, or the review and the plain selection would
    // solve different problems.
    const double btc_select_ms =
        best_ms(10, [&] { btc_selected = btc_page.select_bitcoin(bw, 3'125).has_value(); });
    btc_select::Args btc_args;
    // Collects the coins of both accounts as the plain selection wants them, each with the script
    // type of its account. This too stays outside the timed call.
    for (const auto& [kind, account] : bw.started_btc_accounts()) {
        for (const auto& coin : account->utxos) {
            btc_args.utxos.push_back(
                {model::build_tx::script_type(kind), coin.txout.value, coin.outpoint});
        }
    }
    btc_args.recipients = {{bitcoin_to(3), 987'654'321}};
    btc_args.change = btc_select::ScriptType::P2wpkh;
    btc_args.fee_rate = 3'125;
    const double btc_plain_ms = best_ms(10, [&] { (void)btc_select::select(btc_args); });
    bool btc_reviewed = false;
    const double btc_review_ms = best_ms(10, [&] {
        send_tx::Model copy = btc_page;
        copy.update(bitcoin, ui::send_tx_msg::Review{});
        btc_reviewed = std::holds_alternative<send_tx::state::Reviewing>(copy.state);
    });

    // What every render costs: the form with the three outputs, and the review's confirmation.
    std::size_t pages = 0;
    // Adding up the sizes makes use of each result, and the exit status requires the sum to be
    // above zero.
    const double form_ms = best_ms(20, [&] { pages += page.view(liquid).size(); });
    // A copy goes into the review once and stays there, so the timed calls draw the confirmation
    // and not the form.
    send_tx::Model reviewing = page;
    reviewing.update(liquid, ui::send_tx_msg::Review{});
    const double confirm_ms = best_ms(20, [&] { pages += reviewing.view(liquid).size(); });
    const bool confirmed =
        std::holds_alternative<ui::page::SendTxConfirm>(reviewing.view(liquid).at(0));

    // The fee paid in asset 5 through an offer of 20 service coins; the payments in assets 5 and
    // 9 (an offer's send pays no L-BTC).
    velmarin_wallet::payjoin::Order offer{"bench",  {},  liquid_to(6), liquid_to(7),
                                          asset(5), 1.5, 100};
    // The service coins are worth 10,000 to 29,000 each, 390,000 together. Their ids use a chain
    // byte different from the wallet's coins, so the outpoints cannot clash.
    for (std::uint32_t n = 0; n < 20; ++n) {
        velmarin_payjoin::server_api::Utxo coin;
        coin.txid = numbered(n, 0x50);
        coin.vout = n % 2;
        coin.asset_id = lbtc();
        coin.value = 10'000 + 1'000ull * n;
        offer.utxos.push_back(coin);
    }
    // Leaves out the L-BTC payment. Index 0 is now the payment in asset 5, so a fee deduction of 0
    // falls on the output in the offer's fee asset.
    const std::vector<velmarin_wallet::zorv_mng::TxRecipient> payjoin_recipients = {recipients[1],
                                                                                    recipients[2]};
    bool payjoin_selected = false;
    const double payjoin_ms = best_ms(10, [&] {
        payjoin_selected =
            model::build_tx::liquid_select_payjoin(lw, payjoin_recipients, 0, offer).has_value();
    });
    utxo_select::payjoin::Args payjoin_args;
    payjoin_args.policy_asset = lbtc();
    payjoin_args.fee_asset = asset(5);
    // The coins are sorted with the model's own function, once and outside the timed call, so the
    // plain selection's figure has no sorting in it.
    payjoin_args.utxos = lw.spendable_utxos().utxos;
    model::build_tx::sort_for_payjoin(payjoin_args.utxos);
    for (const auto& r : payjoin_recipients) {
        payjoin_args.recipients.push_back(
            {utxo_select::RecipientAddress::known(r.address), r.asset_id, r.amount});
    }
    payjoin_args.server_utxos = offer.select_utxos();
    payjoin_args.price = offer.price;
    payjoin_args.fixed_fee = offer.fixed_fee;
    payjoin_args.deduct_fee = 0;
    const double payjoin_plain_ms =
        best_ms(10, [&] { (void)utxo_select::payjoin::select(payjoin_args); });

    std::printf("Liquid, %u coins over %u assets in two accounts, three recipients:\n",
                kLiquidCoins, kAssets);
    std::printf("  spendable_utxos: %.3f ms (%zu coins)\n", spendable_ms, spendable);
    std::printf("  liquid_select: %.3f ms (%s)\n", select_ms, selected ? "selected" : "FAILED");
    std::printf("  the coin selection alone: %.3f ms\n", plain_ms);
    std::printf("  Review: %.3f ms (%s), %.3f ms above the selection (limit 20 ms)\n", review_ms,
                reviewed ? "reviewing" : "FAILED", review_ms - plain_ms);
    std::printf("  view of the form: %.3f ms, of the confirmation: %.3f ms (%s; limit 2 ms)\n",
                form_ms, confirm_ms, confirmed ? "shown" : "FAILED");
    std::printf(
        "  liquid_select_payjoin, 20 service coins: %.3f ms (%s), the payjoin coin "
        "selection alone: %.3f ms, %.3f ms above it (limit 20 ms)\n",
        payjoin_ms, payjoin_selected ? "selected" : "FAILED", payjoin_plain_ms,
        payjoin_ms - payjoin_plain_ms);
    std::printf("Bitcoin, %u coins in two accounts, one recipient:\n", kBitcoinCoins);
    std::printf("  select_bitcoin: %.3f ms (%s)\n", btc_select_ms,
                btc_selected ? "selected" : "FAILED");
    std::printf("  the coin selection alone: %.3f ms\n", btc_plain_ms);
    std::printf("  Review: %.3f ms (%s), %.3f ms above the selection (limit 20 ms)\n",
                btc_review_ms, btc_reviewed ? "reviewing" : "FAILED", btc_review_ms - btc_plain_ms);
    // The exit status covers whether each step worked, not the time limits; those are printed for
    // the reader to compare.
    return selected && reviewed && confirmed && payjoin_selected && btc_selected && btc_reviewed &&
                   pages > 0
               ? 0
               : 1;
}
