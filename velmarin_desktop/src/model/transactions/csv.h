// The CSV file of a wallet's whole history, for bookkeeping in spreadsheet programs: "," between
// cells, CR LF after every line (the last too), a header line, no byte-order mark, and one of two
// layouts: a line per transaction and asset, or a line per transaction with a column per asset.
// This code alone writes the format; the files are read by programs that evaluate formulas, so
// texts from outside never start a cell with a formula character.
#pragma once

#include <compare>
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/elements/src/chain_ids.h"
#include "velmarin_desktop/src/model/fwd.h"
#include "velmarin_desktop/src/model/tx_list.h"
#include "velmarin_desktop/src/ui/values.h"

namespace velmarin_desktop::model::transactions::csv {

// An asset of the file: the wallet's BTC, or a Liquid asset. Bitcoin comes first; Liquid assets
// follow by the stored bytes of their ids, not by the displayed text.
namespace asset {
struct Bitcoin {
    friend constexpr auto operator<=>(const Bitcoin&, const Bitcoin&) = default;
};
struct Liquid {
    elements::AssetId id;
    friend constexpr auto operator<=>(const Liquid&, const Liquid&) = default;
};
}  // namespace asset
using Asset = std::variant<asset::Bitcoin, asset::Liquid>;

// One transaction of the file.
struct Row {
    std::string txid;     // as displayed
    std::string time;     // local time, "%Y-%m-%d %H:%M:%S"; empty without a time
    std::string fee;      // 8 decimals; empty when unknown
    std::string network;  // "Liquid" or "Bitcoin"
    std::string memo;
    std::map<Asset, std::int64_t> amounts;  // without zero changes
    tx_list::Kind kind = tx_list::Kind::Other;
    friend bool operator==(const Row&, const Row&) = default;
};

// What the file says of an asset.
struct AssetInfo {
    std::string domain;  // empty when unknown or flagged
    std::optional<std::string> ticker;
    Asset asset;
    std::uint8_t precision = 0;
    friend bool operator==(const AssetInfo&, const AssetInfo&) = default;
};

// Turns seconds since 1970 into a zone's calendar time; none when the calendar cannot hold them.
using TimeZone = std::optional<std::tm> (*)(std::uint64_t seconds);
// The computer's own zone, as the C library reads it (TZ, else the system's setting).
std::optional<std::tm> local_zone(std::uint64_t seconds);

// The file text of the wallet's merged history (every transaction of every account, as the
// history page merged it), times in `zone`, asset names from the model's registries and memos
// from the wallet. Cannot fail.
std::string build(const Model& model, const wallet::Wallet& wallet,
                  const tx_list::LiquidList& liquid, const tx_list::BitcoinList& bitcoin,
                  TimeZone zone, ui::CsvFormat format);

// "{stem}-transactions.csv" with the wallet file's name without its extension ("wallet" when the
// path names no file), invalid UTF-8 replaced.
std::string file_name(const wallet::Wallet& wallet);

// A cell as the file holds it: between double quotes, inner ones doubled, when it holds ",", a
// double quote, CR or LF; else as it is.
std::string cell(std::string_view text);
// A text from outside that a spreadsheet would read as a formula or a command (it starts with
// "+", "-", "=", "@", TAB or CR), with "'" in front; any other text unchanged.
std::string foreign(std::string_view text);
// Appends the cells, each through `cell`, separated by ",", and CR LF.
void push_line(std::string& text, std::span<const std::string> cells);

}  // namespace velmarin_desktop::model::transactions::csv
