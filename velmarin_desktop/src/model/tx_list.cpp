/*
 * Merges the records that a wallet's accounts hold of the same transaction into one entry per
 * txid, and turns entries and peg orders into list rows, a details page and the list of pending
 * rows. The fold functions add each record to an entry's net, incoming and outgoing sums; transfer
 * and kind read the type out of those sums, so they give the right answer only once the records of
 * all accounts are in. tx_row and peg_row make the texts, and build_rows puts both sorts of row in
 * one order. Sums stop at the 64-bit limits instead of wrapping. Model and wallet are only read,
 * but liquid_parts and bitcoin_parts return pointers into them.
 */
#include "velmarin_desktop/src/model/tx_list.h"

#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <tuple>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/hex.h"
#include "platform/base/src/log.h"
#include "velmarin_api/src/subscribed_value.h"
#include "velmarin_desktop/src/model/explorer.h"
#include "velmarin_desktop/src/model/model.h"
#include "velmarin_desktop/src/model/wallet.h"
#include "velmarin_wallet/src/amount.h"

namespace velmarin_desktop::model::tx_list {

namespace {

constexpr std::string_view kTarget = "velmarin_desktop::model::tx_list";

namespace zorv = velmarin_wallet::zorv_mng;
namespace bdk = velmarin_wallet::bdk_mng;
using velmarin_wallet::wallet_file::Peg;

// Two numbers can overflow only when their signs agree, so the sign of b tells which limit was
// passed. The flag is set here and not cleared, which lets one flag cover a whole run of
// additions.
std::int64_t add_signed(std::int64_t a, std::int64_t b, bool& saturated) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        saturated = true;
        return b > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

std::uint64_t add_unsigned(std::uint64_t a, std::uint64_t b, bool& saturated) {
    std::uint64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        saturated = true;
        return std::numeric_limits<std::uint64_t>::max();
    }
    return sum;
}

// Unsigned negation also handles the lowest int64, whose magnitude 2^63 does not fit the signed
// type.
std::uint64_t magnitude(std::int64_t value) {
    return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

void warn_saturated(const bitcoin::Txid& txid) {
    VM_LOG_TO(kTarget, base::log::Level::Warn,
              "the amounts of transaction {} pass the 64-bit limits and are shown at the limit",
              txid.to_string());
}

// Keeps the net change and, apart from it, what came in and what went out, because a move between
// two accounts disappears from the net. Changes of -1100 and +1000 leave net -100, incoming 1000
// and outgoing 1100, which is what transfer needs. A change of zero lands in outgoing as 0 and has
// no effect there.
template <class A>
void add_change(Merged<A>& entry, const A& asset, std::int64_t change, bool& saturated) {
    auto& net = entry.balance[asset];
    net = add_signed(net, change, saturated);
    if (change > 0) {
        auto& in = entry.incoming[asset];
        in = add_unsigned(in, static_cast<std::uint64_t>(change), saturated);
    } else {
        auto& out = entry.outgoing[asset];
        out = add_unsigned(out, magnitude(change), saturated);
    }
}

// Height and time are taken together, so the time shown belongs to the block shown. The first
// confirmed record wins: after an unconfirmed record with time 500, one with height 90 and time
// 700 sets both, and a later one with height 91 changes nothing.
template <class A, class Record>
void take_confirmed_view(Merged<A>& entry, const Record& record) {
    if (record.height && !entry.height) {
        entry.height = record.height;
        entry.timestamp = record.timestamp;
    }
}

// The first record of a txid makes its entry; later ones fold into it.
void start(LiquidTx& entry, const zorv::TxInfo& record) {
    entry.fee = record.fee;
    entry.timestamp = record.timestamp;
    entry.height = record.height;
}

void start(BitcoinTx& entry, const bdk::TxInfo& record) {
    entry.fee = record.fee;
    entry.timestamp = record.timestamp;
    entry.height = record.height;
}

// Fresh means that the entry was just created, so its own fields hold nothing worth keeping. The
// balance is added in both cases, since each account's record has its own share of the changes.
void fold(LiquidTx& entry, const zorv::TxInfo& record, bool fresh) {
    if (fresh) {
        start(entry, record);
    } else {
        take_confirmed_view(entry, record);  // the first record's fee stays
    }
    // One flag for the whole record, so it logs at most one warning however many assets overflow.
    bool saturated = false;
    for (const auto& [asset, change] : record.balance) add_change(entry, asset, change, saturated);
    if (saturated) warn_saturated(record.txid);
}

void fold(BitcoinTx& entry, const bdk::TxInfo& record, bool fresh) {
    if (fresh) {
        start(entry, record);
    } else {
        // Here the fee comes from the first record that has one; an earlier record without it does
        // not block a later one.
        if (!entry.fee) entry.fee = record.fee;
        take_confirmed_view(entry, record);
    }
    bool saturated = false;
    std::int64_t change = 0;
    // Subtracted in 128 bits so that the result can be negative or out of range before it is
    // clamped: received 1000 and sent 5000 give -4000, where unsigned 64-bit arithmetic would
    // wrap.
    const __int128 difference =
        static_cast<__int128>(record.received) - static_cast<__int128>(record.sent);
    if (difference > std::numeric_limits<std::int64_t>::max()) {
        saturated = true;
        change = std::numeric_limits<std::int64_t>::max();
    } else if (difference < std::numeric_limits<std::int64_t>::min()) {
        saturated = true;
        change = std::numeric_limits<std::int64_t>::min();
    } else {
        change = static_cast<std::int64_t>(difference);
    }
    // Only the net change of the record is added, so coins that return to the same account as
    // change do not count as incoming.
    add_change(entry, NoAsset{}, change, saturated);
    if (saturated) warn_saturated(record.txid);
}

template <class Tx, class Record>
void fold(std::optional<Tx>& entry, const Record& record) {
    // Must be read before emplace, after which the entry no longer looks empty.
    const bool fresh = !entry;
    if (fresh) entry.emplace();
    fold(*entry, record, fresh);
}

template <class Tx, class Record>
void fold_into(std::map<bitcoin::Txid, Tx>& list, const Record& record) {
    // try_emplace creates an empty entry only for a txid not yet in the list, and its second
    // result is the fresh flag that the fold needs.
    const auto [entry, fresh] = list.try_emplace(record.txid);
    fold(entry->second, record, fresh);
}

// Looks for one account's record in the lists of the history page. The result is null when the
// page has no list for the account or the list lacks the txid; otherwise it points into that list
// and holds only while the list is unchanged.
template <class Record, class Accounts>
const Record* first_of(const Accounts& accounts, const auto& kind, const bitcoin::Txid& txid) {
    const auto found = accounts.find(kind);
    if (found == accounts.end()) return nullptr;
    const auto record = std::ranges::find(found->second, txid, &Record::txid);
    return record == found->second.end() ? nullptr : &*record;
}

std::string amount_text(std::uint64_t amount, std::uint8_t precision) {
    using velmarin_types::asset_precision::AssetPrecision;
    return velmarin_wallet::amount::format_amount(
        amount, AssetPrecision::try_from(precision).value_or(AssetPrecision{}));
}

// The sign is a text so that it can be left out: transfers and fees pass an empty one.
std::string line(std::string_view sign, std::uint64_t amount, std::uint8_t precision,
                 std::string_view ticker) {
    std::string text(sign);
    text += amount_text(amount, precision);
    text += ' ';
    text += ticker;
    return text;
}

// Zero gets a plus sign. liquid_amounts skips zero changes, but the Bitcoin line is written even
// then.
std::string signed_line(std::int64_t change, std::uint8_t precision, std::string_view ticker) {
    return line(change < 0 ? "-" : "+", magnitude(change), precision, ticker);
}

// Decides whether a row shows a count. No height gives 0 of needed, too few confirmations give the
// count, for instance 1 of 6, and enough of them give an empty Progress. Without a known tip
// nothing can be counted, and the transaction is treated like a settled one.
Progress progress_of(std::optional<std::uint32_t> height, std::optional<std::uint32_t> tip,
                     std::uint32_t needed) {
    if (!height) return {true, 0, needed};
    if (!tip) return {};
    const std::uint32_t confirmations = zorv::confirmations(height, *tip);
    if (confirmations < needed) return {true, confirmations, needed};
    return {};
}

const velmarin_api::PegStatus* status_of(const wallet::Wallet& wallet, const Peg& peg) {
    const auto found = wallet.peg_statuses.find(peg.order_id);
    return found == wallet.peg_statuses.end() ? nullptr : &found->second;
}

// The check for an empty list is needed because all_of is true for an empty range, which would
// report an order without any transaction as paid out.
bool paid_out(const velmarin_api::PegStatus* status) {
    return status != nullptr && !status->list.empty() &&
           std::ranges::all_of(status->list, [](const velmarin_api::TxStatus& entry) {
               return entry.tx_state == velmarin_api::PegTxState::Done;
           });
}

// The fee-rate wait rule: a peg-out whose payout fee rate is below the pushed next-block rate.
bool fee_rate_waits(const wallet::Wallet& wallet, const velmarin_api::PegStatus& status,
                    bool peg_in) {
    // A peg-in, or a status that names no fee rate, does not wait. The same goes for the cases
    // below where no next-block rate has been pushed yet.
    if (peg_in || !status.fee_rate) return false;
    const auto pushed =
        wallet.subscribed_values.find(velmarin_api::SubscribedValueType::PegOutNextBlockFeeRate);
    if (pushed == wallet.subscribed_values.end()) return false;
    const auto* next =
        std::get_if<velmarin_api::subscribed_value::PegOutNextBlockFeeRate>(&pushed->second);
    // The pushed value is a variant, hence the null check. Only a strictly lower rate waits: 4
    // against 5 does, 5 against 5 does not.
    return next != nullptr && status.fee_rate->value < next->fee_rate.value;
}

// A row with its sort key. For a peg order, confirmed means that it is paid out.
struct Keyed {
    bool confirmed = false;
    std::uint64_t time = 0;
    std::pair<Kind, ui::TxRow> row;
};

// Serves both forms of rows: the pegs may be given as objects or as pointers, and record_of gets
// the order out of either. Tips and asset texts are prepared once and shared by the rows.
template <class Pegs>
std::vector<std::pair<Kind, ui::TxRow>> build_rows(const Model& model, const wallet::Wallet& wallet,
                                                   const LiquidList& liquid,
                                                   const BitcoinList& bitcoin, const Pegs& pegs) {
    const Tips tips = Tips::of(wallet);
    const auto& policy = velmarin_wallet::network::parameters(wallet.network).policy_asset;
    AssetTexts assets(model, wallet.network);
    std::vector<Keyed> keyed;
    keyed.reserve(liquid.size() + bitcoin.size() + std::ranges::size(pegs));
    for (const auto& [txid, tx] : liquid) {
        keyed.push_back({tx.height.has_value(), tx.timestamp.value_or(0),
                         tx_row(wallet, txid.to_string(), tx.kind(policy), "Liquid", tx.timestamp,
                                liquid_amounts(tx, policy, assets),
                                progress_of(tx.height, tips.liquid, kLiquidSettled))});
    }
    const std::string_view btc = bitcoin_ticker(wallet.network);
    for (const auto& [txid, tx] : bitcoin) {
        auto [kind, amounts] = bitcoin_kind_amounts(btc, tx);
        // An unconfirmed Bitcoin transaction shows the pending text whatever time was reported.
        const auto time = tx.height ? tx.timestamp : std::nullopt;
        // The sort key keeps the reported time even where the row shows the pending text, so
        // unconfirmed transactions are still ordered among themselves. A missing time counts as 0
        // and goes to the end of its group.
        keyed.push_back({tx.height.has_value(), tx.timestamp.value_or(0),
                         tx_row(wallet, txid.to_string(), kind, "Bitcoin", time, std::move(amounts),
                                progress_of(tx.height, tips.bitcoin, kBitcoinSettled))});
    }
    for (const auto& element : pegs) {
        const Peg& peg = detail::record_of<Peg>(element);
        // The order's time is in milliseconds and the transactions' times are in seconds, so it is
        // divided to compare with them: 1700000000000 becomes 1700000000.
        keyed.push_back(
            {paid_out(status_of(wallet, peg)), peg.order.created_at / 1000, peg_row(wallet, peg)});
    }
    // Unconfirmed rows come before confirmed ones, and within each group the newest is first.
    // Being stable, the sort keeps ties in the order of insertion: Liquid, Bitcoin, then pegs.
    std::ranges::stable_sort(keyed, [](const Keyed& a, const Keyed& b) {
        if (a.confirmed != b.confirmed) return !a.confirmed;
        return a.time > b.time;
    });
    std::vector<std::pair<Kind, ui::TxRow>> out;
    out.reserve(keyed.size());
    for (auto& entry : keyed) out.push_back(std::move(entry.row));
    return out;
}

}  // namespace

// ---- Merging ----------------------------------------------------------------------------------

template <class A>
std::optional<std::vector<std::pair<A, std::uint64_t>>> Merged<A>::transfer(const A& policy) const {
    // A transfer within the wallet may cost it nothing but the fee: each net change has to be
    // zero, or a loss of the policy asset equal to the fee. With -1100 in one account, +1000 in
    // another and a fee of 100, the net is -100 and passes; a net of -150 would not.
    const bool fee_only = std::ranges::all_of(balance, [&](const auto& entry) {
        const auto& [asset, change] = entry;
        if (change == 0) return true;
        return fee && change < 0 && magnitude(change) == *fee && asset == policy;
    });
    if (!fee_only) return std::nullopt;
    std::vector<std::pair<A, std::uint64_t>> amounts;
    for (const auto& [asset, in] : incoming) {
        const auto out = outgoing.find(asset);
        if (out == outgoing.end()) continue;
        // The outgoing sum can include the fee, so the smaller side is what really moved: the
        // lesser of 1000 and 1100 is 1000.
        const std::uint64_t moved = std::min(in, out->second);
        if (moved > 0) amounts.emplace_back(asset, moved);
    }
    // A loss of just the fee inside one account has no incoming side, and an empty balance has
    // neither. Both pass the fee test above but moved nothing between accounts, so they are no
    // transfer.
    if (amounts.empty()) return std::nullopt;
    return amounts;
}

template <class A>
Kind Merged<A>::kind(const A& policy) const {
    // Asked first because a transfer usually has a net loss, its fee, and would otherwise be
    // called Sent. Other remains for entries whose net changes are zero and that moved nothing.
    if (transfer(policy)) return Kind::Transfer;
    const bool gains = std::ranges::any_of(balance, [](const auto& e) { return e.second > 0; });
    const bool losses = std::ranges::any_of(balance, [](const auto& e) { return e.second < 0; });
    // Needs two assets, one gained and one lost. A Bitcoin entry has a single balance and cannot
    // get here.
    if (gains && losses) return Kind::Swap;
    if (losses) return Kind::Sent;
    if (gains) return Kind::Received;
    return Kind::Other;
}

// The member templates are defined in this source file, so these two lines create the code that
// other files link to. A further asset type needs its own line.
template struct Merged<elements::AssetId>;
template struct Merged<NoAsset>;

void add_liquid(std::optional<LiquidTx>& entry, const zorv::TxInfo& record) {
    fold(entry, record);
}
void add_bitcoin(std::optional<BitcoinTx>& entry, const bdk::TxInfo& record) {
    fold(entry, record);
}

namespace detail {
void fold_liquid(LiquidList& list, const zorv::TxInfo& record) {
    fold_into(list, record);
}
void fold_bitcoin(BitcoinList& list, const bdk::TxInfo& record) {
    fold_into(list, record);
}
}  // namespace detail

namespace {

// Reads the accounts' own lists and not those of the history page. The result stays empty when no
// account holds the txid.
template <class Tx, class Accounts>
std::optional<Tx> merged_of(const Accounts& accounts, const bitcoin::Txid& txid) {
    std::optional<Tx> entry;
    for (const auto& [kind, account] : accounts) {
        for (const auto& record : account.txs) {
            if (record.txid == txid) fold(entry, record);
        }
    }
    return entry;
}

// Yields at most one record per account. The account's own list is asked first, and the page's
// list only fills in for a record the account does not hold, so no account is counted twice in a
// merge. The pointers lead into the wallet or the page and must not be kept across a change of
// either.
template <class Record, class Accounts, class PageLists>
std::vector<const Record*> parts_of(const Accounts& accounts, const PageLists* page_lists,
                                    const bitcoin::Txid& txid) {
    std::vector<const Record*> parts;
    for (const auto& [kind, account] : accounts) {
        const auto own = std::ranges::find(account.txs, txid, &Record::txid);
        const Record* part = own != account.txs.end() ? &*own : nullptr;
        if (part == nullptr && page_lists != nullptr)
            part = first_of<Record>(*page_lists, kind, txid);
        if (part != nullptr) parts.push_back(part);
    }
    return parts;
}

// The history page's lists, when the page shows this wallet.
const transactions::Page* page_of(const Model& model, const wallet::Wallet& wallet) {
    // A page open for another wallet is ignored, since its lists are keyed by account alone and
    // could be mistaken for this wallet's.
    return model.transactions && model.transactions->wallet_id == wallet.id ? &*model.transactions
                                                                            : nullptr;
}

}  // namespace

std::optional<LiquidTx> merged_liquid(const wallet::Wallet& wallet, const bitcoin::Txid& txid) {
    return merged_of<LiquidTx>(wallet.accounts, txid);
}

std::optional<BitcoinTx> merged_bitcoin(const wallet::Wallet& wallet, const bitcoin::Txid& txid) {
    return merged_of<BitcoinTx>(wallet.btc_accounts, txid);
}

std::vector<const zorv::TxInfo*> liquid_parts(const Model& model, const wallet::Wallet& wallet,
                                              const bitcoin::Txid& txid) {
    const auto* page = page_of(model, wallet);
    return parts_of<zorv::TxInfo>(wallet.accounts, page ? &page->liquid_txs : nullptr, txid);
}

std::vector<const bdk::TxInfo*> bitcoin_parts(const Model& model, const wallet::Wallet& wallet,
                                              const bitcoin::Txid& txid) {
    const auto* page = page_of(model, wallet);
    return parts_of<bdk::TxInfo>(wallet.btc_accounts, page ? &page->bitcoin_txs : nullptr, txid);
}

Tips Tips::of(const wallet::Wallet& wallet) {
    Tips tips;
    // The accounts of a chain may be at different heights, and the highest known tip counts: 100,
    // none and 103 give 103. Without any known tip the value stays empty.
    const auto raise = [](std::optional<std::uint32_t>& best, std::optional<std::uint32_t> tip) {
        if (tip && (!best || *tip > *best)) best = tip;
    };
    for (const auto& [kind, account] : wallet.accounts) raise(tips.liquid, account.tip_height);
    for (const auto& [kind, account] : wallet.btc_accounts) raise(tips.bitcoin, account.tip_height);
    return tips;
}

// ---- Texts ------------------------------------------------------------------------------------

std::string_view liquid_ticker(Network network) {
    // Regtest leaves the switch and shares the last return with values outside the enumeration;
    // the two functions after this one do the same.
    switch (network) {
        case Network::Mainnet:
            return "LBTC";
        case Network::Testnet:
            return "tLBTC";
        case Network::Regtest:
            break;
    }
    return "rLBTC";
}

std::string_view bitcoin_name(Network network) {
    switch (network) {
        case Network::Mainnet:
            return "Bitcoin";
        case Network::Testnet:
            return "Testnet Bitcoin";
        case Network::Regtest:
            break;
    }
    return "Regtest Bitcoin";
}

std::string_view bitcoin_ticker(Network network) {
    switch (network) {
        case Network::Mainnet:
            return "BTC";
        case Network::Testnet:
            return "tBTC";
        case Network::Regtest:
            break;
    }
    return "rBTC";
}

std::string title(Kind kind) {
    namespace k = texts::tx::kind;
    switch (kind) {
        case Kind::Received:
            return k::received();
        case Kind::Sent:
            return k::sent();
        case Kind::Swap:
            return k::swap();
        case Kind::Transfer:
            return k::transfer();
        case Kind::Other:
            return k::other();
        case Kind::PegIn:
            return k::peg_in();
        case Kind::PegOut:
            return k::peg_out();
    }
    return k::other();
}

std::string format_time(std::optional<std::uint64_t> seconds) {
    // The range is checked before the cast below, where a value too large for time_t could change
    // its meaning. Each failure in this function ends in the pending text, so a row is never left
    // without one.
    if (!seconds || *seconds > static_cast<std::uint64_t>(std::numeric_limits<time_t>::max())) {
        return texts::tx::time::pending();
    }
    const auto time = static_cast<time_t>(*seconds);
    struct tm local {};
    if (::localtime_r(&time, &local) == nullptr) return texts::tx::time::pending();
    std::array<char, 64> text{};
    const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M", &local);
    if (length == 0) return texts::tx::time::pending();
    return std::string(text.data(), length);
}

std::string status_text(std::optional<std::uint32_t> height, std::optional<std::uint32_t> tip,
                        std::uint32_t needed) {
    if (!height) return texts::tx::status::unconfirmed();
    // Without a known tip the confirmations cannot be counted, so the text names the block alone,
    // as it does for a settled transaction.
    if (tip) {
        const std::uint32_t confirmations = zorv::confirmations(height, *tip);
        if (confirmations < needed) {
            return texts::tx::status::in_block_confs(
                {.height = *height, .confs = confirmations, .needed = needed});
        }
    }
    return texts::tx::status::in_block({.height = *height});
}

const std::pair<std::string, std::uint8_t>& AssetTexts::ticker_precision(
    const elements::AssetId& asset) {
    // The first request for an asset stores its ticker and precision, and later rows with the same
    // asset reuse them. An asset that known_asset does not find gets the substitute from
    // KnownAsset::unknown, which is stored too.
    auto found = known_.find(asset);
    if (found == known_.end()) {
        const auto known = wallet::known_asset(model_, network_, asset)
                               .value_or(wallet::KnownAsset::unknown(asset));
        found = known_.emplace(asset, std::pair{known.ticker, known.precision}).first;
    }
    return found->second;
}

std::vector<ui::TxAmount> liquid_amounts(const LiquidTx& tx, const elements::AssetId& policy,
                                         AssetTexts& assets) {
    std::vector<ui::TxAmount> lines;
    // A transfer first shows the moved amount without a sign, then the net changes below, which
    // are just the fee: moved 1000, then -100. The flag is true for moved amounts and for losses,
    // and false for gains.
    if (const auto moved = tx.transfer(policy)) {
        for (const auto& [asset, amount] : *moved) {
            const auto& [ticker, precision] = assets.ticker_precision(asset);
            lines.push_back({line("", amount, precision, ticker), true});
        }
    }
    for (const auto& [asset, change] : tx.balance) {
        if (change == 0) continue;
        const auto& [ticker, precision] = assets.ticker_precision(asset);
        lines.push_back({signed_line(change, precision, ticker), change < 0});
    }
    return lines;
}

std::pair<Kind, std::vector<ui::TxAmount>> bitcoin_kind_amounts(std::string_view ticker,
                                                                const BitcoinTx& tx) {
    constexpr std::uint8_t kPrecision = 8;
    std::vector<ui::TxAmount> lines;
    if (const auto moved = tx.transfer()) {
        for (const auto& [asset, amount] : *moved) {
            lines.push_back({line("", amount, kPrecision, ticker), true});
        }
    }
    // Unlike the Liquid lines, the net line is added even when it is zero, so a Bitcoin row has at
    // least one amount.
    const auto net = tx.balance.find(NoAsset{});
    const std::int64_t change = net == tx.balance.end() ? 0 : net->second;
    lines.push_back({signed_line(change, kPrecision, ticker), change < 0});
    return {tx.kind(), std::move(lines)};
}

std::pair<Kind, ui::TxRow> tx_row(const wallet::Wallet& wallet, std::string id, Kind kind,
                                  std::string subtitle, std::optional<std::uint64_t> time,
                                  std::vector<ui::TxAmount> amounts, Progress progress) {
    ui::TxRow row;
    row.title = title(kind);
    row.detail = std::move(subtitle);
    row.time = format_time(time);
    row.amounts = std::move(amounts);
    // The same flag decides on the count and on row.pending, so a row shows a count exactly when
    // it is pending.
    if (progress.present) {
        row.confirmations = fmt::format("{}/{}", progress.confirmations, progress.needed);
    }
    // The memo has to be looked up before the id is moved into the row further down.
    if (const auto memo = wallet.tx_memos.find(id); memo != wallet.tx_memos.end()) {
        row.memo = memo->second;
    }
    row.pending = progress.present;
    row.peg = false;
    row.id = std::move(id);
    return {kind, std::move(row)};
}

std::pair<Kind, ui::TxRow> peg_row(const wallet::Wallet& wallet, const Peg& peg) {
    const Kind kind = peg.order.peg_in ? Kind::PegIn : Kind::PegOut;
    const std::string_view btc = bitcoin_ticker(wallet.network);
    const std::string_view lbtc = liquid_ticker(wallet.network);
    // A peg-in sends Bitcoin and receives its Liquid counterpart; a peg-out goes the other way.
    const std::string_view send_ticker = peg.order.peg_in ? btc : lbtc;
    const std::string_view receive_ticker = peg.order.peg_in ? lbtc : btc;
    const auto* status = status_of(wallet, peg);

    ui::TxRow row;
    row.id = peg.order_id.to_string();
    row.title = title(kind);
    if (status != nullptr) {
        bool saturated = false;
        std::int64_t sent = 0;
        std::int64_t paid = 0;
        // One order can have several transactions, so both sides are summed. An entry without a
        // payout still counts on the sent side, and the received line appears only when something
        // was paid.
        for (const auto& entry : status->list) {
            sent = add_signed(sent, entry.amount, saturated);
            if (entry.payout) paid = add_signed(paid, *entry.payout, saturated);
        }
        if (sent > 0 && peg.order.sender) {
            row.amounts.push_back({line("-", magnitude(sent), 8, send_ticker), true});
        }
        if (paid > 0 && peg.order.receiver) {
            row.amounts.push_back({line("+", magnitude(paid), 8, receive_ticker), false});
        }
    }
    row.detail = peg_state_text(wallet, status, peg);
    row.time = format_time(peg.order.created_at / 1000);
    // An order without a status counts as pending too, because paid_out is false for a null
    // status.
    row.pending = !paid_out(status);
    row.peg = true;
    return {kind, std::move(row)};
}

std::string peg_state_text(const wallet::Wallet& wallet, const velmarin_api::PegStatus* status,
                           const Peg& peg) {
    namespace t = texts::tx::peg_status;
    // Without a status the connection decides the text: when connected an answer can still come,
    // otherwise the user learns why there is none.
    if (status == nullptr)
        return wallet.server_connected ? t::waiting_status() : t::not_connected();
    if (status->list.empty()) {
        // The server lists no transaction yet. If the order has a funding txid the payment was
        // made and only its detection is outstanding; if not, the deposit itself is.
        return peg.order.funding_txid ? t::waiting_detection() : t::waiting_deposit();
    }
    // The newest entry speaks for the order. front is valid since an empty list returned above,
    // and >= lets the later of two equal times win: created at 5, 9 and 9, the third is taken.
    const velmarin_api::TxStatus* latest = &status->list.front();
    for (const auto& entry : status->list) {
        if (entry.created_at >= latest->created_at) latest = &entry;
    }
    return tx_state_text(*latest, fee_rate_waits(wallet, *status, peg.order.peg_in));
}

std::string tx_state_text(const velmarin_api::TxStatus& entry, bool fee_rate_wait) {
    namespace t = texts::tx::peg_status;
    using velmarin_api::PegTxState;
    switch (entry.tx_state) {
        case PegTxState::InsufficientAmount:
            return t::below_minimum();
        case PegTxState::Detected:
            // Both counts are needed for the detailed text; with either missing the plain one is
            // used.
            if (entry.detected_confs && entry.total_confs) {
                return t::detected_confs(
                    {.detected = *entry.detected_confs, .total = *entry.total_confs});
            }
            return t::detected();
        case PegTxState::Processing:
            // The fee-rate wait changes the text in this state only; in the others the flag is
            // ignored.
            return fee_rate_wait ? t::waiting_fee_rate() : t::processing();
        case PegTxState::Done:
            return t::paid_out();
    }
    return t::processing();
}

// Takes pointers, so that pending_rows can pass a selection of the wallet's orders without copying
// them.
std::vector<std::pair<Kind, ui::TxRow>> rows(const Model& model, const wallet::Wallet& wallet,
                                             const LiquidList& liquid, const BitcoinList& bitcoin,
                                             std::span<const Peg* const> pegs) {
    return build_rows(model, wallet, liquid, bitcoin, pegs);
}

std::vector<std::pair<Kind, ui::TxRow>> rows(const Model& model, const wallet::Wallet& wallet,
                                             const LiquidList& liquid, const BitcoinList& bitcoin,
                                             std::span<const Peg> pegs) {
    return build_rows(model, wallet, liquid, bitcoin, pegs);
}

// ---- Details ----------------------------------------------------------------------------------

std::optional<Details> find_tx(const Model& model, const wallet::Wallet& wallet,
                               std::string_view txid) {
    // Both chains write their ids the same way, so one reading serves both.
    const auto id = bitcoin::Txid::parse(txid);
    if (!id) return std::nullopt;
    // Liquid is searched first, so an id found on both chains would open as Liquid. The search
    // includes the history page's lists, which may hold records that the accounts do not.
    if (!liquid_parts(model, wallet, *id).empty()) {
        return Details{std::string(txid), wallet.id, ui::Chain::Liquid};
    }
    if (!bitcoin_parts(model, wallet, *id).empty()) {
        return Details{std::string(txid), wallet.id, ui::Chain::Bitcoin};
    }
    return std::nullopt;
}

std::string blinded_fragment(std::span<const elements::TxOutSecrets> secrets) {
    using Key = std::tuple<elements::AssetId, secp::Scalar, std::uint64_t, secp::Scalar>;
    // The same output can be reported by more than one record or be stored with the wallet as
    // well; comparing all four fields lets it into the link once. The text keeps the order of
    // first appearance, not that of the set.
    std::set<Key> seen;
    std::string text;
    for (const auto& secret : secrets) {
        if (!seen.emplace(secret.asset, secret.asset_blinder, secret.value, secret.value_blinder)
                 .second) {
            continue;
        }
        if (!text.empty()) text += ',';
        // Each output adds value, asset, value blinder and asset blinder, in that order, which is
        // not the order of the key above. Two outputs give eight fields with commas between them.
        text += fmt::format("{},{},{},{}", secret.value, secret.asset.to_string(),
                            base::to_hex_reversed(secret.value_blinder.span()),
                            base::to_hex_reversed(secret.asset_blinder.span()));
    }
    return text;
}

std::optional<ui::page::TxDetails> details_page(const Model& model, const wallet::Wallet& wallet,
                                                const Details& details) {
    const auto txid = bitcoin::Txid::parse(details.txid);
    // The page is absent for an unreadable id and, further down, when no record of the transaction
    // is found any more, so callers have to be ready for an empty result.
    if (!txid) return std::nullopt;
    const Tips tips = Tips::of(wallet);
    ui::page::TxDetails page;
    Kind kind = Kind::Other;
    std::optional<std::uint64_t> fee;
    std::string_view fee_ticker;
    std::optional<std::string_view> explorer = explorer::base_url(details.chain, wallet.network);
    std::string fragment;
    if (details.chain == ui::Chain::Liquid) {
        // Kept in a variable because the records are needed twice: for the merge, and for the
        // unblinded outputs, which are collected below.
        const auto parts = liquid_parts(model, wallet, *txid);
        const auto merged = merge_liquid(parts);
        const auto found = merged.find(*txid);
        if (found == merged.end()) return std::nullopt;
        const LiquidTx& tx = found->second;
        const auto& policy = velmarin_wallet::network::parameters(wallet.network).policy_asset;
        AssetTexts assets(model, wallet.network);
        kind = tx.kind(policy);
        page.amounts = liquid_amounts(tx, policy, assets);
        fee = tx.fee;
        fee_ticker = liquid_ticker(wallet.network);
        // Secrets are gathered only when there is an explorer to link to. Outputs from the records
        // and from the wallet's store may overlap; blinded_fragment drops the repeats.
        if (explorer) {
            std::vector<elements::TxOutSecrets> secrets;
            for (const auto* part : parts) {
                secrets.insert(secrets.end(), part->unblinded.begin(), part->unblinded.end());
            }
            if (const auto stored = wallet.tx_secrets.find(*txid);
                stored != wallet.tx_secrets.end()) {
                secrets.insert(secrets.end(), stored->second.begin(), stored->second.end());
            }
            fragment = blinded_fragment(secrets);
        }
        page.time = format_time(tx.timestamp);
        page.status = status_text(tx.height, tips.liquid, kLiquidSettled);
    } else {
        const auto merged = merge_bitcoin(bitcoin_parts(model, wallet, *txid));
        const auto found = merged.find(*txid);
        if (found == merged.end()) return std::nullopt;
        const BitcoinTx& tx = found->second;
        std::tie(kind, page.amounts) = bitcoin_kind_amounts(bitcoin_ticker(wallet.network), tx);
        fee = tx.fee;
        fee_ticker = bitcoin_ticker(wallet.network);
        // As in the list, an unconfirmed Bitcoin transaction shows the pending text even when it
        // has a time.
        page.time = format_time(tx.height ? tx.timestamp : std::nullopt);
        page.status = status_text(tx.height, tips.bitcoin, kBitcoinSettled);
    }
    page.title = title(kind);
    page.txid = details.txid;
    if (const auto memo = wallet.tx_memos.find(details.txid); memo != wallet.tx_memos.end()) {
        page.memo = memo->second;
    }
    if (fee) page.fee = line("", *fee, 8, fee_ticker);
    if (explorer) {
        std::string url(*explorer);
        url += "/tx/";
        url += txid->to_string();
        // The blinding data follows "#", the part of a URL that browsers do not send to the
        // server. Bitcoin leaves the fragment empty, so its link ends with the txid.
        if (!fragment.empty()) {
            url += "#blinded=";
            url += fragment;
        }
        page.explorer_url = std::move(url);
    }
    page.is_bitcoin = details.chain == ui::Chain::Bitcoin;
    return page;
}

// ---- Pending rows -----------------------------------------------------------------------------

std::vector<ui::TxRow> pending_rows(const Model& model, const wallet::Wallet& wallet) {
    const Tips tips = Tips::of(wallet);
    const auto unsettled = [](std::optional<std::uint32_t> height, std::optional<std::uint32_t> tip,
                              std::uint32_t settled) {
        // Matches progress_of: a transaction with a height but no known tip counts as settled, so
        // the rows kept here are the ones that show a count.
        return !height || (tip && zorv::confirmations(height, *tip) < settled);
    };
    // A merged transaction keeps the height of its first confirmed record, so only txids with
    // at least one unsettled record can stay: merging just those gives the same rows without
    // building an entry for every settled transaction of the history.
    const auto candidates = [&](const auto& accounts, std::optional<std::uint32_t> tip,
                                std::uint32_t settled) {
        std::vector<bitcoin::Txid> txids;
        for (const auto& [kind, account] : accounts) {
            for (const auto& record : account.txs) {
                if (unsettled(record.height, tip, settled)) txids.push_back(record.txid);
            }
        }
        // unique removes only neighbours, so the ids must be sorted first, and the binary searches
        // below depend on the same order.
        std::ranges::sort(txids);
        const auto [first, last] = std::ranges::unique(txids);
        txids.erase(first, last);
        return txids;
    };
    const auto liquid_ids = candidates(wallet.accounts, tips.liquid, kLiquidSettled);
    const auto bitcoin_ids = candidates(wallet.btc_accounts, tips.bitcoin, kBitcoinSettled);

    LiquidList liquid;
    for (const auto& [kind, account] : wallet.accounts) {
        for (const auto& record : account.txs) {
            // Folds each record of a candidate, the settled ones too, as the amounts and the kind
            // need the shares of all accounts.
            if (std::ranges::binary_search(liquid_ids, record.txid)) {
                detail::fold_liquid(liquid, record);
            }
        }
    }
    // The merged entry may have taken its height from a settled record. If one account still sees
    // the transaction unconfirmed while another has it deep enough in a block, it was a candidate
    // but is dropped here.
    std::erase_if(liquid, [&](const auto& entry) {
        return !unsettled(entry.second.height, tips.liquid, kLiquidSettled);
    });
    BitcoinList bitcoin;
    for (const auto& [kind, account] : wallet.btc_accounts) {
        for (const auto& record : account.txs) {
            if (std::ranges::binary_search(bitcoin_ids, record.txid)) {
                detail::fold_bitcoin(bitcoin, record);
            }
        }
    }
    std::erase_if(bitcoin, [&](const auto& entry) {
        return !unsettled(entry.second.height, tips.bitcoin, kBitcoinSettled);
    });

    std::vector<const Peg*> pegs;
    for (const auto& peg : wallet.pegs) {
        const auto* status = status_of(wallet, peg);
        // An order the server has not reported on is left out here, although the history page can
        // list it.
        if (status == nullptr) continue;
        // With no transaction listed, an order is unfinished only once it has been funded, so one
        // that was merely created does not appear. Otherwise a single entry that is not Done is
        // enough.
        const bool unfinished =
            status->list.empty()
                ? peg.order.funding_txid.has_value()
                : std::ranges::any_of(status->list, [](const velmarin_api::TxStatus& entry) {
                      return entry.tx_state != velmarin_api::PegTxState::Done;
                  });
        if (unfinished) pegs.push_back(&peg);
    }

    // The pointers refer to wallet.pegs, which stays unchanged during this call, and the finished
    // rows hold their own texts.
    auto built = rows(model, wallet, liquid, bitcoin, std::span<const Peg* const>(pegs));
    std::vector<ui::TxRow> out;
    out.reserve(built.size());
    for (auto& [kind, row] : built) out.push_back(std::move(row));
    return out;
}

std::vector<velmarin_api::HashN<32>> waiting_pegs(const wallet::Wallet& wallet) {
    std::vector<velmarin_api::HashN<32>> waiting;
    for (const auto& [order_id, status] : wallet.peg_statuses) {
        // Any entry in Processing is enough here, whereas peg_state_text looks at the newest one
        // alone, so an order can be in this list while its row shows another state.
        const bool processing =
            std::ranges::any_of(status.list, [](const velmarin_api::TxStatus& entry) {
                return entry.tx_state == velmarin_api::PegTxState::Processing;
            });
        // The direction is read from the status itself, because this loop goes over the statuses
        // and does not look up the orders.
        if (processing && fee_rate_waits(wallet, status, status.peg_in))
            waiting.push_back(order_id);
    }
    return waiting;
}

}  // namespace velmarin_desktop::model::tx_list
