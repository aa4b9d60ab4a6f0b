/*
 * Turns a wallet's merged transactions into the text of a CSV file. build makes one Row per
 * transaction in sorted order, collects the assets those rows carry, and hands both to the writer
 * of the chosen layout, so the two layouts share the order of rows and of assets. The writers send
 * tickers, domains and memos through foreign first, and push_line then sends the finished cells
 * through cell; foreign has to see the first byte of the text itself, before an opening quote can
 * hide it. No state is kept between calls, and the result is returned as text.
 */
#include "velmarin_desktop/src/model/transactions/csv.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/base/src/overloaded.h"
#include "velmarin_desktop/src/model/model.h"
#include "velmarin_desktop/src/model/wallet.h"
#include "velmarin_desktop/src/text.h"
#include "velmarin_wallet/src/amount.h"

namespace velmarin_desktop::model::transactions::csv {

namespace {

using velmarin_types::asset_precision::AssetPrecision;
using velmarin_wallet::network::Network;

constexpr std::string_view kLineEnd = "\r\n";

// Fixed English: the file is read by programs, whatever language the screens are in.
std::string_view type_word(tx_list::Kind kind) {
    using tx_list::Kind;
    // Other leaves the switch instead of returning, so it shares the last return with a value
    // outside the enumeration. Without a default case the compiler can warn when a new kind has no
    // word here.
    switch (kind) {
        case Kind::Received:
            return "Received";
        case Kind::Sent:
            return "Sent";
        case Kind::Swap:
            return "Swap";
        case Kind::Transfer:
            return "Transfer";
        case Kind::Other:
            break;
        case Kind::PegIn:
            return "Peg-in";
        case Kind::PegOut:
            return "Peg-out";
    }
    return "Other";
}

// Takes a magnitude; signed_amount puts the sign in front. A precision that try_from refuses is
// replaced by a default AssetPrecision, so an odd asset cannot stop the export.
std::string amount_text(std::uint64_t amount, std::uint8_t precision) {
    return velmarin_wallet::amount::format_amount(
        amount, AssetPrecision::try_from(precision).value_or(AssetPrecision{}));
}

std::string signed_amount(std::int64_t amount, std::uint8_t precision) {
    // Negated in unsigned arithmetic, because the lowest int64 has no positive counterpart: for
    // it, 0 - 2^63 wraps to 2^63, which is the right magnitude. For -5 the result is 5.
    const std::uint64_t magnitude =
        amount < 0 ? 0 - static_cast<std::uint64_t>(amount) : static_cast<std::uint64_t>(amount);
    // A gain carries no plus sign. The writers do not pass amounts through foreign, so a leading
    // minus stays a number for the program that reads the file.
    std::string text = amount < 0 ? "-" : "";
    text += amount_text(magnitude, precision);
    return text;
}

// The zone is a parameter, so the caller decides how seconds become a calendar time. A missing
// time, or one the zone cannot express, gives an empty cell and not an error.
std::string time_text(std::optional<std::uint64_t> seconds, TimeZone zone) {
    if (!seconds) return {};
    const std::optional<std::tm> calendar = zone(*seconds);
    if (!calendar) return {};
    std::array<char, 64> text{};
    // strftime returns the length without the terminating zero, or 0 when the text does not fit,
    // which also ends as an empty cell. A four-digit year needs 19 of the 64 bytes.
    const std::size_t length =
        std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &*calendar);
    return std::string(text.data(), length);
}

// A row without its texts of time, fee and memo, which only the sorted rows need.
struct Unsorted {
    // Kept as a number for the sort: local time texts can repeat or run backwards when the clocks
    // change.
    std::optional<std::uint64_t> timestamp;
    std::optional<std::uint64_t> fee;
    Row row;
};

std::vector<Row> rows_of(const wallet::Wallet& wallet, const tx_list::LiquidList& liquid,
                         const tx_list::BitcoinList& bitcoin, TimeZone zone) {
    const auto& policy = velmarin_wallet::network::parameters(wallet.network).policy_asset;
    std::vector<Unsorted> unsorted;
    // Each map entry adds one element, so this is the final size and no later emplace_back moves
    // the elements that add returns references to.
    unsorted.reserve(liquid.size() + bitcoin.size());
    // Generic over the two transaction types, which share the names timestamp and fee. The caller
    // fills in the amounts through the returned reference before the next call.
    const auto add = [&](const bitcoin::Txid& txid, const auto& tx, std::string_view network,
                         tx_list::Kind kind) -> Row& {
        Unsorted& entry = unsorted.emplace_back();
        entry.timestamp = tx.timestamp;
        entry.fee = tx.fee;
        entry.row.txid = txid.to_string();
        entry.row.network = network;
        entry.row.kind = kind;
        return entry.row;
    };
    for (const auto& [txid, tx] : liquid) {
        Row& row = add(txid, tx, "Liquid", tx.kind(policy));
        for (const auto& [id, change] : tx.balance) {
            // An asset that only moved between the wallet's accounts nets to zero and is dropped
            // here, so it gets no line and, if no other row carries it, no column.
            if (change != 0) row.amounts.emplace(asset::Liquid{id}, change);
        }
    }
    for (const auto& [txid, tx] : bitcoin) {
        Row& row = add(txid, tx, "Bitcoin", tx.kind());
        // A Bitcoin entry keeps its balance under the single key NoAsset; the file calls it
        // asset::Bitcoin so that both chains fit one map.
        const auto net = tx.balance.find(tx_list::NoAsset{});
        if (net != tx.balance.end() && net->second != 0) {
            row.amounts.emplace(asset::Bitcoin{}, net->second);
        }
    }
    // Oldest first, then those without a time; ties by the txid text.
    std::ranges::stable_sort(unsorted, [](const Unsorted& a, const Unsorted& b) {
        // false sorts before true, so rows with a time come first: times 100, none and 50 end up
        // as 50, 100, none. value_or(0) makes the rows without a time equal, which leaves them to
        // the txid.
        return std::tuple(!a.timestamp, a.timestamp.value_or(0), std::string_view(a.row.txid)) <
               std::tuple(!b.timestamp, b.timestamp.value_or(0), std::string_view(b.row.txid));
    });
    std::vector<Row> rows;
    rows.reserve(unsorted.size());
    for (Unsorted& entry : unsorted) {
        // The move takes only the Row out of the entry; its timestamp and fee stay readable below,
        // while the txid must now be read from row.
        Row& row = rows.emplace_back(std::move(entry.row));
        row.time = time_text(entry.timestamp, zone);
        // Fees of both chains are written with 8 decimals. An unknown fee leaves the cell empty,
        // so it differs from a fee of zero.
        if (entry.fee) row.fee = amount_text(*entry.fee, 8);
        if (const auto memo = wallet.tx_memos.find(row.txid); memo != wallet.tx_memos.end()) {
            row.memo = memo->second;
        }
    }
    return rows;
}

// Ticker and precision come from known_asset, the domain from the registry of the wallet's
// network. An asset found in neither keeps no ticker, no domain and precision 0, so its amounts
// are written in its smallest unit.
AssetInfo info_of(const Model& model, const wallet::Wallet& wallet, const Asset& which) {
    AssetInfo info;
    info.asset = which;
    // This branch must return, since std::get below throws for an Asset that holds Bitcoin.
    if (std::holds_alternative<asset::Bitcoin>(which)) {
        info.ticker = std::string(tx_list::bitcoin_ticker(wallet.network));
        info.precision = 8;
        return info;
    }
    const elements::AssetId& id = std::get<asset::Liquid>(which).id;
    if (const auto known = wallet::known_asset(model, wallet.network, id)) {
        // The short id stands in for the ticker of an asset that has none.
        if (known->ticker != wallet::short_asset_id(id)) info.ticker = known->ticker;
        info.precision = known->precision;
    }
    const auto registry = model.registries.networks.find(wallet.network);
    if (registry != model.registries.networks.end()) {
        const auto* meta = registry->second.registry.get(id);
        if (meta != nullptr && !meta->flags.any()) info.domain = meta->domain;
    }
    return info;
}

// L-BTC, BTC, the assets with a ticker alphabetically without regard to case, then those without
// by their ids. Tickers are lowered by text::lower_case, the mapping the history's search uses.
std::vector<AssetInfo> assets_of(const Model& model, const wallet::Wallet& wallet,
                                 const std::vector<Row>& rows) {
    // Used as a set: the keys give each asset once, however many rows carry it, and the mapped
    // number is not read.
    std::map<Asset, int> seen;
    for (const Row& row : rows) {
        for (const auto& [which, amount] : row.amounts) seen.emplace(which, 0);
    }
    const auto& policy = velmarin_wallet::network::parameters(wallet.network).policy_asset;
    // Holds the lowered ticker so that it is made once per asset and not in each comparison of the
    // sort.
    struct Keyed {
        int group;
        std::string lower;
        AssetInfo info;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(seen.size());
    for (const auto& [which, unused] : seen) {
        AssetInfo info = info_of(model, wallet, which);
        // The policy asset is tested first, so it keeps group 0 even when it has no ticker.
        int group = 3;
        if (const auto* liquid = std::get_if<asset::Liquid>(&which);
            liquid && liquid->id == policy) {
            group = 0;
        } else if (std::holds_alternative<asset::Bitcoin>(which)) {
            group = 1;
        } else if (info.ticker) {
            group = 2;
        }
        std::string lower = text::lower_case(info.ticker.value_or(""));
        keyed.push_back({group, std::move(lower), std::move(info)});
    }
    std::ranges::sort(keyed, [](const Keyed& a, const Keyed& b) {
        const auto key = [](const Keyed& k) {
            // The return type is spelled out to hold views and a reference instead of copies.
            // After the lowered ticker come the ticker as written and the asset: "ABC" precedes
            // "abc", and two assets sharing "ABC" follow the order of their ids. No two keys are
            // equal, so a plain sort gives one fixed result.
            return std::tuple<int, std::string_view, std::string_view, const Asset&>(
                k.group, k.lower, k.info.ticker ? std::string_view(*k.info.ticker) : "",
                k.info.asset);
        };
        return key(a) < key(b);
    });
    std::vector<AssetInfo> out;
    out.reserve(keyed.size());
    for (Keyed& k : keyed) out.push_back(std::move(k.info));
    return out;
}

std::string id_text(const Asset& which) {
    const auto* liquid = std::get_if<asset::Liquid>(&which);
    return liquid ? liquid->id.to_string() : std::string();
}

void asset_lines(const std::vector<Row>& rows, const std::vector<AssetInfo>& assets,
                 std::string& text) {
    std::vector<std::string> cells = {"timestamp", "txid",   "network",  "network fee",  "type",
                                      "amount",    "ticker", "asset id", "asset domain", "memo"};
    push_line(text, cells);
    for (const Row& row : rows) {
        // The fee belongs to the transaction, not to an asset, so only the first line of a row
        // carries it. A swap of two assets gives two lines with one fee, and a sum over the column
        // counts it once.
        bool first = true;
        const auto line = [&](const AssetInfo* info, std::int64_t amount) {
            cells.assign({row.time, row.txid, row.network, first ? row.fee : std::string(),
                          std::string(type_word(row.kind)),
                          info ? signed_amount(amount, info->precision) : std::string(),
                          info && info->ticker ? foreign(*info->ticker) : std::string(),
                          info ? id_text(info->asset) : std::string(),
                          info ? foreign(info->domain) : std::string(), foreign(row.memo)});
            push_line(text, cells);
            first = false;
        };
        // Walks the sorted assets and not row.amounts, whose map order differs, so that the lines
        // of a row follow the file's asset order.
        for (const AssetInfo& info : assets) {
            if (const auto amount = row.amounts.find(info.asset); amount != row.amounts.end()) {
                line(&info, amount->second);
            }
        }
        // A transaction without a net change still gets a line, with its fee and empty asset
        // cells, so it does not vanish from the history.
        if (row.amounts.empty()) line(nullptr, 0);
    }
}

void asset_columns(const std::vector<Row>& rows, const std::vector<AssetInfo>& assets,
                   std::string& text) {
    // Counts how many assets use each ticker, compared exactly as written. The keys are views into
    // assets, which outlives this map.
    std::map<std::string_view, std::size_t> carrying;
    for (const AssetInfo& info : assets) {
        if (info.ticker) ++carrying[*info.ticker];
    }
    std::vector<std::string> cells = {"timestamp",   "txid", "network",
                                      "network fee", "type", "memo"};
    for (const AssetInfo& info : assets) {
        // A column without a ticker is headed by the asset's id. With two Liquid assets called ABC
        // the count is 2 and both headers add the id in brackets; a Bitcoin column has no id to
        // add and keeps its bare ticker.
        if (!info.ticker) {
            cells.push_back(id_text(info.asset));
        } else if (std::holds_alternative<asset::Liquid>(info.asset) &&
                   carrying[*info.ticker] > 1) {
            // Both columns of a shared ticker name their asset, or they could not be told apart.
            cells.push_back(foreign(*info.ticker + " (" + id_text(info.asset) + ")"));
        } else {
            cells.push_back(foreign(*info.ticker));
        }
    }
    push_line(text, cells);
    for (const Row& row : rows) {
        cells.assign({row.time, row.txid, row.network, row.fee, std::string(type_word(row.kind)),
                      foreign(row.memo)});
        // One cell per asset, in the order of the header, even without a change, so each line has
        // as many cells as the header: six plus the number of assets.
        for (const AssetInfo& info : assets) {
            const auto amount = row.amounts.find(info.asset);
            cells.push_back(amount == row.amounts.end()
                                ? std::string()
                                : signed_amount(amount->second, info.precision));
        }
        push_line(text, cells);
    }
}

}  // namespace

std::optional<std::tm> local_zone(std::uint64_t seconds) {
    // Checked before the cast below, which could otherwise turn a huge value into a negative time.
    if (seconds > static_cast<std::uint64_t>(std::numeric_limits<time_t>::max())) {
        return std::nullopt;
    }
    const auto time = static_cast<time_t>(seconds);
    std::tm calendar{};
    // Fails (EOVERFLOW) for a year past what the calendar's int holds.
    if (::localtime_r(&time, &calendar) == nullptr) return std::nullopt;
    return calendar;
}

std::string build(const Model& model, const wallet::Wallet& wallet,
                  const tx_list::LiquidList& liquid, const tx_list::BitcoinList& bitcoin,
                  TimeZone zone, ui::CsvFormat format) {
    // The rows come first because assets_of collects its assets from their amounts.
    const std::vector<Row> rows = rows_of(wallet, liquid, bitcoin, zone);
    const std::vector<AssetInfo> assets = assets_of(model, wallet, rows);
    std::string text;
    switch (format) {
        case ui::CsvFormat::AssetLines:
            asset_lines(rows, assets, text);
            break;
        case ui::CsvFormat::AssetColumns:
            asset_columns(rows, assets, text);
            break;
    }
    return text;
}

std::string file_name(const wallet::Wallet& wallet) {
    return wallet.file_stem() + "-transactions.csv";
}

std::string cell(std::string_view text) {
    // Most texts need no quotes and are returned unchanged. Otherwise the text a"b becomes "a""b",
    // by which a reader can tell an inner quote from the closing one.
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.push_back('"');
    for (const char ch : text) {
        if (ch == '"') quoted.push_back('"');
        quoted.push_back(ch);
    }
    quoted.push_back('"');
    return quoted;
}

// Must run before cell: =A,B becomes '=A,B here and is put in quotes afterwards because of its
// comma. The check for an empty text protects the call of front.
std::string foreign(std::string_view text) {
    // The characters are ASCII, so the first byte decides: a longer character never starts with
    // one of them.
    if (text.empty() || std::string_view("+-=@\t\r").find(text.front()) == std::string_view::npos) {
        return std::string(text);
    }
    std::string guarded = "'";
    guarded += text;
    return guarded;
}

void push_line(std::string& text, std::span<const std::string> cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // Separators depend on the position alone, so empty cells keep their place: a, an empty
        // cell and b give a,,b.
        if (i > 0) text.push_back(',');
        text += cell(cells[i]);
    }
    text += kLineEnd;
}

}  // namespace velmarin_desktop::model::transactions::csv
