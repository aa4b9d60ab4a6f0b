/*
 * Keeps the transaction page of one wallet: it asks for each account's list, turns the lists into
 * searchable rows and writes them out as CSV. Opening a page starts the listings; their answers
 * are counted down in `pending`, and the last one triggers a rebuild. The rebuild fills `listed`
 * with all rows, and refilter derives `visible` from it, so a new filter, search or memo needs no
 * request. Answers come later, when the page may show another wallet, so callbacks carry the
 * wallet id and look the page up again. An export passes through export_state, from the file
 * dialog to the answer of the write.
 */
#include "velmarin_desktop/src/model/transactions.h"

#include <set>
#include <utility>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/assert.h"
#include "platform/base/src/log.h"
#include "platform/base/src/overloaded.h"
#include "platform/codec/src/utf8.h"
#include "velmarin_desktop/src/model/model.h"
#include "velmarin_desktop/src/model/transactions/csv.h"
#include "velmarin_desktop/src/model/wallet.h"
#include "velmarin_desktop/src/text.h"

namespace velmarin_desktop::model::transactions {

namespace {

constexpr std::string_view kTarget = "velmarin_desktop::model::transactions";

namespace zorv = velmarin_wallet::zorv_mng;
namespace bdk = velmarin_wallet::bdk_mng;
using velmarin_wallet::account::Account;
using velmarin_wallet::account::BtcAccount;

// Null when no page is open or it shows another wallet; this is how late answers for a former page
// are dropped.
Page* page_of(Model& model, WalletId wallet) {
    return model.transactions && model.transactions->wallet_id == wallet ? &*model.transactions
                                                                         : nullptr;
}

const wallet::Wallet* wallet_of(const Model& model, WalletId id) {
    const auto found = model.wallets.find(id);
    return found == model.wallets.end() ? nullptr : &found->second;
}

// Every account's list folded into one entry per txid, accounts in key order.
std::pair<tx_list::LiquidList, tx_list::BitcoinList> merged(const Page& page) {
    // These are pointers into the page's own lists, so the lists must not change until the merge
    // below is done.
    std::vector<const zorv::TxInfo*> liquid;
    for (const auto& [kind, txs] : page.liquid_txs) {
        for (const auto& tx : txs) liquid.push_back(&tx);
    }
    std::vector<const bdk::TxInfo*> bitcoin;
    for (const auto& [kind, txs] : page.bitcoin_txs) {
        for (const auto& tx : txs) bitcoin.push_back(&tx);
    }
    return {tx_list::merge_liquid(liquid), tx_list::merge_bitcoin(bitcoin)};
}

bool shown_by(ui::TxFilter filter, tx_list::Kind kind) {
    using tx_list::Kind;
    switch (filter) {
        case ui::TxFilter::All:
            return true;
        case ui::TxFilter::Received:
            return kind == Kind::Received;
        case ui::TxFilter::Sent:
            return kind == Kind::Sent;
        case ui::TxFilter::Swaps:
            return kind == Kind::Swap;
        case ui::TxFilter::Transfers:
            return kind == Kind::Transfer;
        case ui::TxFilter::Pegs:
            // One filter covers both directions of a peg; the other filters each match a single
            // kind.
            return kind == Kind::PegIn || kind == Kind::PegOut;
    }
    return false;
}

// The assets that the Liquid lists name and the registry has no record of.
std::set<ui::AssetId> unknown_assets(const Model& model, const wallet::Wallet& wallet,
                                     const Page& page) {
    // A set, so an asset that appears in many transactions is asked for once.
    std::set<ui::AssetId> named;
    for (const auto& [kind, txs] : page.liquid_txs) {
        for (const auto& tx : txs) {
            for (const auto& [asset, change] : tx.balance) named.insert(asset);
        }
    }
    std::erase_if(named, [&](const ui::AssetId& asset) {
        return wallet::known_asset(model, wallet.network, asset).has_value();
    });
    return named;
}

// The answer of one account's listing, either chain. A round of listings rebuilds the rows
// once, when its last answer is in.
template <class Answer, class Kind, class Result, class Lists>
void answered(Model& model, WalletId id, Kind kind, Result result, Lists Page::*lists,
              Effects& effects) {
    Page* page = page_of(model, id);
    if (page == nullptr) return;
    // Opening the page again for the same wallet starts a new count, while answers to the earlier
    // requests still arrive here. The test keeps the count from passing below zero.
    if (page->pending > 0) --page->pending;
    if (result) {
        auto* listing = std::get_if<Answer>(&*result);
        VM_ASSERT(listing != nullptr, "unexpected response");
        (page->*lists).insert_or_assign(kind, std::move(listing->txs));
    } else {
        std::string text = result.error().what();
        VM_LOG_TO(kTarget, base::log::Level::Warn, "listing the transactions failed: {}", text);
        page->error = std::move(text);  // the account keeps its previous list
    }
    // With two accounts the first answer brings the count from 2 to 1 and stops here; the second
    // brings it to 0 and goes on.
    if (page->pending > 0) return;
    if (const auto* wallet = wallet_of(model, id)) {
        // The rows are rebuilt below without waiting for the registry.
        const auto unknown = unknown_assets(model, *wallet, *page);
        if (!unknown.empty()) model.registry_want(wallet->network, unknown, effects);
    }
    // Also reached when a listing failed, so the accounts that did answer are shown.
    rebuild(model, id);
}

// The answer of the CSV file's write.
void written(Model& model, WalletId id, const std::string& path, runtime::UserFileResult result,
             Effects& effects) {
    Page* page = page_of(model, id);
    // The page may have been replaced since the write began. A page in any other state did not ask
    // for this write, so its export state is left alone.
    const bool writing =
        page != nullptr && std::holds_alternative<export_state::Writing>(page->export_state);
    if (result) {
        if (writing) page->export_state = export_state::Idle{};
        // Sent whether or not the page is still there, since the file exists either way.
        effects.push_back(effect::Ui{ui::effect::SavedTo{path}});
        return;
    }
    std::string message = texts::common::save_failed({.file = path, .err = result.error()});
    if (writing) {
        page->export_state = export_state::Failed{std::move(message)};
    } else {
        // The page that asked has gone or shows another wallet: the user still learns of it.
        model.show_error(std::move(message));
    }
}

}  // namespace

// A failed export counts as idle, so the user can try again. A pending or failed listing blocks
// the export, because the lists could then be incomplete or out of date. One account with a
// transaction is enough, and the filter and search have no say.
bool Page::exportable() const {
    const bool idle = std::holds_alternative<export_state::Idle>(export_state) ||
                      std::holds_alternative<export_state::Failed>(export_state);
    const auto holds = [](const auto& lists) {
        return std::ranges::any_of(lists, [](const auto& entry) { return !entry.second.empty(); });
    };
    return pending == 0 && !error && idle && (holds(liquid_txs) || holds(bitcoin_txs));
}

void open(Model& model, WalletId wallet, Effects& effects) {
    const wallet::Wallet* opened = wallet_of(model, wallet);
    if (opened == nullptr) return;
    Page page;
    page.wallet_id = wallet;
    // The search and the filter carry over to the new page, even from another wallet's; the lists
    // and the export state start empty.
    if (model.transactions) {
        page.search = std::move(model.transactions->search);
        page.filter = model.transactions->filter;
    }
    // Must precede the reloads, which find the page through page_of and do nothing without it.
    model.transactions = std::move(page);
    // The kinds are copied first, so that the loops below do not walk the wallet's maps while the
    // reloads work on the model.
    std::vector<Account> liquid;
    for (const auto& [kind, account] : opened->accounts) liquid.push_back(kind);
    std::vector<BtcAccount> bitcoin;
    for (const auto& [kind, account] : opened->btc_accounts) bitcoin.push_back(kind);
    for (const Account kind : liquid) reload_liquid(model, wallet, kind, effects);
    for (const BtcAccount kind : bitcoin) reload_bitcoin(model, wallet, kind, effects);
    // The peg orders, and the loading state, show before any answer.
    rebuild(model, wallet);
}

// Asks for one account's list again. It does nothing unless the page shows this wallet and the
// account has an id.
void reload_liquid(Model& model, WalletId wallet, Account account, Effects& effects) {
    const wallet::Wallet* opened = wallet_of(model, wallet);
    Page* page = page_of(model, wallet);
    if (opened == nullptr || page == nullptr) return;
    const auto found = opened->accounts.find(account);
    // Leaves before the count goes up: `pending` must count sent requests alone, or the page would
    // wait for an answer that does not come.
    if (found == opened->accounts.end() || !found->second.account_id) return;
    ++page->pending;
    // A new listing clears the error of an earlier one. A success does not, so an error set by one
    // account survives the other answers of the round.
    page->error.reset();
    model.send_zorv_request(
        zorv::request::ListTxs{std::nullopt, *found->second.account_id},
        [wallet, account](Model& m, Effects& e, zorv::Result result) {
            answered<zorv::response::ListTxs>(m, wallet, account, std::move(result),
                                              &Page::liquid_txs, e);
        },
        effects);
}

// The Bitcoin counterpart of reload_liquid. It shares the same count and error, so a round ends
// when both chains have answered.
void reload_bitcoin(Model& model, WalletId wallet, BtcAccount account, Effects& effects) {
    const wallet::Wallet* opened = wallet_of(model, wallet);
    Page* page = page_of(model, wallet);
    if (opened == nullptr || page == nullptr) return;
    const auto found = opened->btc_accounts.find(account);
    if (found == opened->btc_accounts.end() || !found->second.account_id) return;
    ++page->pending;
    page->error.reset();
    // The account id comes first here and second in the Liquid request.
    model.send_bdk_request(
        bdk::request::ListTxs{*found->second.account_id, std::nullopt},
        [wallet, account](Model& m, Effects& e, bdk::Result result) {
            answered<bdk::response::ListTxs>(m, wallet, account, std::move(result),
                                             &Page::bitcoin_txs, e);
        },
        effects);
}

void rebuild(Model& model, WalletId wallet) {
    Page* page = page_of(model, wallet);
    if (page == nullptr) return;
    // If the wallet has closed, the rows already listed stay and are just filtered again.
    if (const wallet::Wallet* opened = wallet_of(model, wallet)) {
        const auto [liquid, bitcoin] = merged(*page);
        auto rows = tx_list::rows(model, *opened, liquid, bitcoin,
                                  std::span<const velmarin_wallet::wallet_file::Peg>(opened->pegs));
        std::vector<Listed> listed;
        listed.reserve(rows.size());
        for (auto& [kind, row] : rows) {
            // The search text is made before the row is moved into the list.
            std::string search = search_text(row);
            listed.push_back({std::move(search), std::move(row), kind});
        }
        page->listed = std::move(listed);
    }
    refilter(*page);
}

// Joins what a row shows into one lower-case string. The space between parts keeps the end of one
// and the start of the next from reading as a single word.
std::string search_text(const ui::TxRow& row) {
    std::string text = row.title;
    for (const std::string* part : {&row.detail, &row.time, &row.id}) {
        text += ' ';
        text += *part;
    }
    for (const auto& amount : row.amounts) {
        text += ' ';
        text += amount.text;
    }
    if (row.memo) {
        text += ' ';
        text += *row.memo;
    }
    return text::lower_case(text);
}

void refilter(Page& page) {
    // The words are views into this string, so it has to stay alive until the loop is over.
    const std::string search = text::lower_case(page.search);
    const std::vector<std::string_view> words = text::words(search);
    std::vector<ui::TxRow> visible;
    for (const Listed& listed : page.listed) {
        if (!shown_by(page.filter, listed.kind)) continue;
        // Each word must occur somewhere, in any order and also inside longer words: "btc sen"
        // finds "sent 0.1 btc". With no words the condition holds for every row.
        const bool found = std::ranges::all_of(words, [&](std::string_view word) {
            return listed.search.find(word) != std::string::npos;
        });
        // Copied, not moved, because `listed` must keep all rows for the next filter or search.
        if (found) visible.push_back(listed.row);
    }
    page.visible = ui::SharedList<ui::TxRow>(std::move(visible));
}

void update(Model& model, const ui::UiTransactions& message, Effects& effects) {
    if (!model.transactions) return;
    Page& page = *model.transactions;
    namespace m = ui::transactions_msg;
    std::visit(base::Overloaded{
                   [](const ui::page_msg::Close&) {},
                   [&](const m::Filter& filter) {
                       page.filter = filter.filter;
                       refilter(page);
                   },
                   [&](const m::Search& search) {
                       page.search = search.search;
                       refilter(page);
                   },
                   [&](const m::ExportCsv& csv) {
                       const wallet::Wallet* opened = wallet_of(model, page.wallet_id);
                       // Checked again here, since a reload may have begun after the view was
                       // drawn. It also turns down a second export while a dialog or a write is
                       // open.
                       if (!page.exportable() || opened == nullptr) return;
                       // The format waits in the state, because the chosen path comes back
                       // separately, in export_file_picked.
                       page.export_state = export_state::AwaitingPath{csv.format};
                       effects.push_back(effect::Ui{
                           ui::effect::SaveFile{codec::to_utf8_lossy(model.dirs.user_dir.native()),
                                                csv::file_name(*opened), ui::FileKind::TxHistory}});
                   },
               },
               message);
}

void export_file_picked(Model& model, const ui::OpenFileResult& result, Effects& effects) {
    if (!model.transactions) return;
    Page& page = *model.transactions;
    const auto* awaiting = std::get_if<export_state::AwaitingPath>(&page.export_state);
    // A dialog result that this page is not waiting for is ignored.
    if (awaiting == nullptr) return;
    const auto* chosen = std::get_if<ui::open_file_result::Success>(&result);
    const wallet::Wallet* opened = wallet_of(model, page.wallet_id);
    if (chosen == nullptr || opened == nullptr) {
        // Cancelled, or the wallet closed while the dialog was open: nothing to say.
        page.export_state = export_state::Idle{};
        return;
    }
    // Taken from the accounts' lists and not from `visible`, so the file holds the transactions
    // that the filter or search hides too.
    const auto [liquid, bitcoin] = merged(page);
    const std::string text =
        csv::build(model, *opened, liquid, bitcoin, csv::local_zone, awaiting->format);
    // This assignment destroys the AwaitingPath that `awaiting` points to, so the format had to be
    // read before it.
    page.export_state = export_state::Writing{};
    const WalletId id = page.wallet_id;
    std::string path = chosen->file_name;
    model.send_file_request(
        user_file::Write{path, base::Bytes(text.begin(), text.end())},
        [id, path](Model& m, Effects& e, runtime::UserFileResult written_result) {
            written(m, id, path, std::move(written_result), e);
        },
        effects);
}

// Changes the memo in the rows already built, without a new listing.
void set_memo(Model& model, WalletId wallet, const std::string& txid,
              const std::optional<std::string>& memo) {
    Page* page = page_of(model, wallet);
    if (page == nullptr || page->listed.empty()) return;
    bool changed = false;
    for (Listed& listed : page->listed) {
        // Peg rows are passed over, and the loop runs on after a match, so each other row with
        // this txid gets the memo.
        if (listed.row.peg || listed.row.id != txid) continue;
        listed.row.memo = memo;
        // The memo is part of the search text; without this a search would still match the old
        // one.
        listed.search = search_text(listed.row);
        changed = true;
    }
    // `visible` holds copies of the rows, so a changed memo shows only after they are made again.
    if (changed) refilter(*page);
}

ui::UiPage view(const Page& page) {
    ui::page::Transactions shown;
    shown.search = page.search;
    shown.error = page.error;
    if (const auto* failed = std::get_if<export_state::Failed>(&page.export_state)) {
        shown.export_error = failed->message;
    }
    shown.rows = page.visible;
    // Counts all rows before filtering: with 40 listed and 3 matching the search, the total is 40.
    shown.total = static_cast<std::uint32_t>(page.listed.size());
    shown.filter = page.filter;
    shown.exportable = page.exportable();
    // True just while there is nothing to show yet; a reload over existing rows leaves them in
    // view without the loading state.
    shown.loading = page.pending > 0 && page.listed.empty();
    return shown;
}

}  // namespace velmarin_desktop::model::transactions
