// The cost of a wallet's history on one core: a mainnet wallet made with the model harness's
// builders, 5,000 Liquid transactions over three assets in two accounts and 2,000 Bitcoin ones in
// two accounts (four accounts in all), 20 of them pending, and a few peg orders. Prints both
// merges, the rows over them, and the two functions the view calls on every render: the main
// page's pending rows (limit 3 ms) and the open details popup (limit 1 ms). Then the history
// page over the same lists: a rebuild with its merges, rows and search texts (limit 50 ms), the
// refilter of a two-word search that runs on every keystroke (limit 5 ms), and the CSV export in
// each layout (limit 100 ms each).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/support.h"
#include "testing/harnesses/model_harness/src/builders.h"
#include "testing/harnesses/model_harness/src/harness.h"
#include "velmarin_desktop/src/model/transactions.h"
#include "velmarin_desktop/src/model/transactions/csv.h"
#include "velmarin_desktop/src/model/tx_list.h"
#include "velmarin_desktop/src/model/wallet.h"

namespace {

using bench::best_ms;
namespace build = testing_model_harness::build;
namespace model = velmarin_desktop::model;
namespace tx_list = velmarin_desktop::model::tx_list;
using velmarin_wallet::account::Account;
using velmarin_wallet::account::BtcAccount;
using velmarin_wallet::network::Network;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kLiquid = 5'000;
constexpr std::size_t kBitcoin = 2'000;
// Applied once per chain: the last ten Liquid and the last ten Bitcoin transactions make up the 20
// pending ones.
constexpr std::size_t kPendingEach = 10;
constexpr std::uint32_t kTip = 3'000'000;

// Makes a repeatable id: the chain byte fills it, then n overwrites the first four bytes, lowest
// first. For n = 258 they are 2, 1, 0, 0. Different n never collide, and the untouched bytes keep
// the two chains apart. Because it depends on its arguments alone, main can name a transaction
// again without searching for it.
bitcoin::Txid numbered(std::uint32_t n, std::uint8_t chain) {
    bitcoin::Txid id;
    id.bytes.fill(chain);
    for (int i = 0; i < 4; ++i)
        id.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
    return id;
}

// Opens a wallet from built rows, then pushes transactions and peg orders straight into its
// accounts. Nothing here is random, so the second call in main produces the same history as the
// first.
model::wallet::Wallet history_wallet() {
    const auto content = build::WalletContent(Network::Mainnet)
                             .liquid(Account::P2wpkh)
                             .liquid(Account::P2shWpkh)
                             .bitcoin(BtcAccount::P2wpkh)
                             .bitcoin(BtcAccount::P2shWpkh);
    const velmarin_wallet::server_urls::ServerUrls urls{"wss://a.invalid/", "wss://b.invalid/",
                                                        "ws://127.0.0.1:9/api"};
    auto wallet = *model::wallet::open("/w/bench.vmk", velmarin_wallet::kv_man::DbId{1},
                                       content.rows(), urls, std::nullopt);
    const auto& lbtc = velmarin_wallet::network::parameters(Network::Mainnet).policy_asset;
    const elements::AssetId assets[] = {lbtc, build::asset(0x31), build::asset(0x32)};
    // These references point into the wallet's own accounts, so the pushes below fill it in place.
    // The lookup with at() throws if the content above did not declare that account.
    auto& p = wallet.accounts.at(Account::P2wpkh);
    auto& q = wallet.accounts.at(Account::P2shWpkh);
    for (std::uint32_t n = 0; n < kLiquid; ++n) {
        const bool pending = n >= kLiquid - kPendingEach;
        // Settled heights fall as n grows: n = 0 lies at 2,999,990 and n = 4,989 at 2,995,001. Of
        // the ten pending ones, odd n sit in the tip block and even n have no height, so both
        // pending forms occur.
        const std::optional<std::uint32_t> height =
            pending ? (n % 2 ? std::optional<std::uint32_t>(kTip) : std::nullopt)
                    : std::optional<std::uint32_t>(kTip - 10 - n);
        // Cycles through the three assets, so neighbouring records differ in asset.
        const auto& asset = assets[n % 3];
        auto record =
            build::liquid_tx(numbered(n, 0x4c), {{asset, -5'000}, {lbtc, -26}}, height, 26);
        record.unblinded = {build::output_secrets(asset, 5'000, 1),
                            build::output_secrets(lbtc, 9'974, 2)};
        // Every tenth one is a transfer that the other account lists too.
        if (n % 10 == 0) {
            // The copy must be taken before record is moved away below. It keeps the id and height
            // but shows the receiving side: plus 5,000 and no fee entry. With 500 such copies the
            // two accounts hold 5,500 records for 5,000 distinct ids, which gives the merge
            // duplicates to join.
            auto other = record;
            other.balance = {{asset, 5'000}};
            other.unblinded = {build::output_secrets(asset, 5'000, 1)};
            q.txs.push_back(std::move(other));
        }
        p.txs.push_back(std::move(record));
        // The id is computed afresh because record has just been moved from.
        wallet.tx_secrets[numbered(n, 0x4c)] = {build::output_secrets(asset, 5'000, 1)};
    }
    p.tip_height = kTip;
    auto& b = wallet.btc_accounts.at(BtcAccount::P2wpkh);
    auto& c = wallet.btc_accounts.at(BtcAccount::P2shWpkh);
    // Odd n go to b and even n to c, 1,000 each, so no Bitcoin id is listed twice, unlike the
    // Liquid side. The same parity picks the pending form: b's five pending ones are at the tip
    // height, c's five have none.
    for (std::uint32_t n = 0; n < kBitcoin; ++n) {
        const bool pending = n >= kBitcoin - kPendingEach;
        const std::optional<std::uint32_t> height =
            pending ? (n % 2 ? std::optional<std::uint32_t>(900'000) : std::nullopt)
                    : std::optional<std::uint32_t>(900'000 - 10 - n);
        (n % 2 ? b : c).txs.push_back(build::btc_tx(numbered(n, 0x42), 0, 20'000 + n, height, 141));
    }
    b.tip_height = 900'000;
    // Eight orders alternate in direction. Each order and its status share the same order id,
    // which is what ties the two containers together.
    for (std::uint8_t n = 0; n < 8; ++n) {
        wallet.pegs.push_back(
            {build::order_id(n),
             {n % 2 == 0, true, true, "", "", 1'700'000'000'000u + n, std::nullopt}});
        wallet.peg_statuses[build::order_id(n)] = build::peg_status(
            n, n % 2 == 0, {build::peg_tx(100'000, velmarin_api::PegTxState::Detected, n)});
    }
    return wallet;
}

}  // namespace

int main() {
    // Done before anything is built, so set-up and all measurements run under the same pinning.
    bench::pin_to_one_core();

    testing_model_harness::Harness::Options options;
    options.settings_rows = {velmarin_wallet::settings_db::Item{{0}, {}}};
    testing_model_harness::Harness harness(options);
    const model::Model& m = harness.model();
    // Only asset 0x31 gets a name, ticker and precision here; the search for "usdt" further down
    // depends on that ticker.
    build::registry(harness.model(), Network::Mainnet,
                    {build::asset_meta(build::asset(0x31), "Tether USD", "USDt", 2)});
    const auto wallet = history_wallet();

    // These are pointers into the wallet's transaction vectors, not copies. The wallet is const
    // and must outlive both lists; growing one of those vectors would leave them dangling.
    std::vector<const velmarin_wallet::zorv_mng::TxInfo*> liquid_records;
    for (const auto& [kind, account] : wallet.accounts) {
        for (const auto& tx : account.txs) liquid_records.push_back(&tx);
    }
    std::vector<const velmarin_wallet::bdk_mng::TxInfo*> bitcoin_records;
    for (const auto& [kind, account] : wallet.btc_accounts) {
        for (const auto& tx : account.txs) bitcoin_records.push_back(&tx);
    }

    // Declared outside the lambdas because the merged lists are inputs to the rows and CSV
    // measurements later. Each run assigns the whole result again, so repetition does not
    // accumulate entries.
    tx_list::LiquidList liquid;
    tx_list::BitcoinList bitcoin;
    const double merge_l = best_ms(20, [&] { liquid = tx_list::merge_liquid(liquid_records); });
    const double merge_b = best_ms(20, [&] { bitcoin = tx_list::merge_bitcoin(bitcoin_records); });
    std::size_t listed = 0;
    const double rows = best_ms(10, [&] {
        listed = tx_list::rows(m, wallet, liquid, bitcoin,
                               std::span<const velmarin_wallet::wallet_file::Peg>(wallet.pegs))
                     .size();
    });
    std::size_t pending = 0;
    const double pending_ms =
        best_ms(50, [&] { pending = tx_list::pending_rows(m, wallet).size(); });
    // The last transaction of the lists: the longest search through the accounts.
    const tx_list::Details details{numbered(kLiquid - kPendingEach - 1, 0x4c).to_string(),
                                   wallet.id, velmarin_desktop::ui::Chain::Liquid};
    // Kept so that a lookup that finds nothing, however fast, fails the benchmark. The transaction
    // asked for is number 4,989, the last one before the pending ten.
    bool shown_details = false;
    const double details_ms = best_ms(
        200, [&] { shown_details = tx_list::details_page(m, wallet, details).has_value(); });

    // The history page holds every account's full list, as the managers answered it.
    namespace transactions = model::transactions;
    model::Model& mutable_model = harness.model();
    // A second wallet is built for the model, so the first stays untouched and the pointers and
    // merged lists made from it remain usable for the CSV runs.
    mutable_model.wallets.emplace(wallet.id, history_wallet());
    transactions::Page page;
    page.wallet_id = wallet.id;
    // The page gets its own copies of the lists, keyed by account, since the wallet is const and
    // is still read afterwards.
    for (const auto& [kind, account] : wallet.accounts) page.liquid_txs[kind] = account.txs;
    for (const auto& [kind, account] : wallet.btc_accounts) page.bitcoin_txs[kind] = account.txs;
    mutable_model.transactions = std::move(page);
    // Has to run before the refilter, which works on the rows and search texts this leaves in the
    // page.
    const double rebuild_ms = best_ms(10, [&] { transactions::rebuild(mutable_model, wallet.id); });
    auto& shown = *mutable_model.transactions;
    // Set after the rebuild, so the two-word search is charged to the refilter alone.
    shown.search = "sent usdt";
    const double refilter_ms = best_ms(50, [&] { transactions::refilter(shown); });
    std::size_t csv_bytes[2] = {};
    double csv_ms[2] = {};
    for (const auto format : {velmarin_desktop::ui::CsvFormat::AssetLines,
                              velmarin_desktop::ui::CsvFormat::AssetColumns}) {
        // The enum value is the array index, and the output below reads 0 as AssetLines and 1 as
        // AssetColumns. Reordering the enum would swap the labels, and a third format needs larger
        // arrays.
        const auto n = static_cast<std::size_t>(format);
        csv_ms[n] = best_ms(5, [&] {
            csv_bytes[n] = transactions::csv::build(m, wallet, liquid, bitcoin,
                                                    transactions::csv::local_zone, format)
                               .size();
        });
    }

    std::printf("merge_liquid, %zu records: %.3f ms (%zu transactions)\n", liquid_records.size(),
                merge_l, liquid.size());
    std::printf("merge_bitcoin, %zu records: %.3f ms (%zu transactions)\n", bitcoin_records.size(),
                merge_b, bitcoin.size());
    std::printf("rows over both and %zu peg orders: %.3f ms (%zu rows)\n", wallet.pegs.size(), rows,
                listed);
    std::printf("pending_rows: %.3f ms (%zu rows; limit 3 ms)\n", pending_ms, pending);
    std::printf("details_page: %.3f ms (%s; limit 1 ms)\n", details_ms,
                shown_details ? "shown" : "none");
    std::printf("history page rebuild: %.3f ms (%zu rows; limit 50 ms)\n", rebuild_ms,
                shown.listed.size());
    std::printf("refilter for \"%s\": %.3f ms (%zu rows shown; limit 5 ms)\n", shown.search.c_str(),
                refilter_ms, shown.visible.size());
    std::printf("csv::build AssetLines: %.3f ms (%zu bytes; limit 100 ms)\n", csv_ms[0],
                csv_bytes[0]);
    std::printf("csv::build AssetColumns: %.3f ms (%zu bytes; limit 100 ms)\n", csv_ms[1],
                csv_bytes[1]);
    // A time equal to its limit still passes. The merges and the rows over them are printed
    // without a limit, so they never affect the exit code.
    const bool page_ok =
        rebuild_ms <= 50.0 && refilter_ms <= 5.0 && csv_ms[0] <= 100.0 && csv_ms[1] <= 100.0;
    // Exit code 0 needs every limit met and the details page found; otherwise it is 1, so a script
    // can act on the result without reading the text.
    return pending_ms <= 3.0 && details_ms <= 1.0 && shown_details && page_ok ? 0 : 1;
}
