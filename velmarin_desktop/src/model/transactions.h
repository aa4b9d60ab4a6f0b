// The history page of one wallet: every account's complete transaction list as last received,
// the rows made of them, what the kind filter and the word search let through, and the CSV
// export of the whole history.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "velmarin_desktop/src/model/fwd.h"
#include "velmarin_desktop/src/model/tx_list.h"
#include "velmarin_desktop/src/ui/msg.h"
#include "velmarin_desktop/src/ui/page.h"
#include "velmarin_wallet/src/account.h"
#include "velmarin_wallet/src/bdk_mng/manager.h"
#include "velmarin_wallet/src/zorv_mng/manager.h"

namespace velmarin_desktop::model::transactions {

// One row of the wallet, unfiltered, with what the search and the filter read of it.
struct Listed {
    std::string search;  // search_text of the row
    ui::TxRow row;
    tx_list::Kind kind = tx_list::Kind::Other;
    friend bool operator==(const Listed&, const Listed&) = default;
};

// The progress of a CSV export.
namespace export_state {
struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
};
struct AwaitingPath {  // the save dialog is open
    ui::CsvFormat format = ui::CsvFormat::AssetLines;
    friend bool operator==(const AwaitingPath&, const AwaitingPath&) = default;
};
struct Writing {
    friend bool operator==(const Writing&, const Writing&) = default;
};
struct Failed {  // the last save failed; the page shows the message
    std::string message;
    friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace export_state
using ExportState = std::variant<export_state::Idle, export_state::AwaitingPath,
                                 export_state::Writing, export_state::Failed>;

struct Page {
    WalletId wallet_id;
    ui::TxFilter filter = ui::TxFilter::All;
    std::string search;  // as typed
    std::map<velmarin_wallet::account::Account, std::vector<velmarin_wallet::zorv_mng::TxInfo>>
        liquid_txs;
    std::map<velmarin_wallet::account::BtcAccount, std::vector<velmarin_wallet::bdk_mng::TxInfo>>
        bitcoin_txs;
    std::uint32_t pending = 0;          // list requests not answered yet
    std::optional<std::string> error;   // of the last listing that failed
    std::vector<Listed> listed;         // in the order of tx_list::rows
    ui::SharedList<ui::TxRow> visible;  // those passing the filter and the search; never changed
    ExportState export_state;

    // Whether an export may start: nothing outstanding, no listing error, no export under way,
    // and at least one transaction listed (peg orders alone are not exported).
    bool exportable() const;
};

// Opens the page on an open wallet and lists every started account; the search and the filter
// of a page that was open carry over. Nothing happens for a wallet that is not open.
void open(Model& model, WalletId wallet, Effects& effects);
// The page's messages; dropped without a page.
void update(Model& model, const ui::UiTransactions& message, Effects& effects);
ui::UiPage view(const Page& page);

// List one account again, in full, when the page shows its wallet and the account has started.
void reload_liquid(Model& model, WalletId wallet, velmarin_wallet::account::Account account,
                   Effects& effects);
void reload_bitcoin(Model& model, WalletId wallet, velmarin_wallet::account::BtcAccount account,
                    Effects& effects);

// Recomputes the listed rows from the page's lists and the wallet's peg orders when the page
// shows that wallet, then refilters.
void rebuild(Model& model, WalletId wallet);
// Replaces `visible` by a new list of the listed rows that pass the filter and the search.
void refilter(Page& page);
// The memo of the transaction rows of `txid` (never of a peg row), when the page shows that
// wallet; absent removes it.
void set_memo(Model& model, WalletId wallet, const std::string& txid,
              const std::optional<std::string>& memo);
// The row's title, subtitle, time, id, amount lines and memo, joined by spaces, in lower case
// (text::lower_case): what the search words are looked for in.
std::string search_text(const ui::TxRow& row);

// The answer of the export's save dialog: writes the CSV file to the chosen path.
void export_file_picked(Model& model, const ui::OpenFileResult& result, Effects& effects);

}  // namespace velmarin_desktop::model::transactions
