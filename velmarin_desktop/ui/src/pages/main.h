// The main page: the toolbar, the test-network banner, and below them either the welcome screen
// (no wallet open) or the rail of wallets and destinations beside the content: the selected
// wallet's page, or the markets, addresses or history page the core put on the stack. Everything
// is rebuilt from the page on each render; every click leaves as one or two messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui_kit/src/element.h"
#include "velmarin_desktop/src/ui/msg.h"
#include "velmarin_desktop/src/ui/page.h"

namespace velmarin::app_view {
class AppView;
}

namespace velmarin::pages::main {

namespace ui = velmarin_desktop::ui;
using ui_kit::Element;

// Which navigation row of the rail is the current one. The root view passes 0 to 3 from the
// popups on the stack; the frame raises 0 to 4, 5 or 6 by its content page. Any other value marks
// no row.
inline constexpr std::uint32_t kWalletRow = 0;
inline constexpr std::uint32_t kInstantSwapRow = 1;
inline constexpr std::uint32_t kPegRow = 2;
inline constexpr std::uint32_t kOstrelleRow = 3;
inline constexpr std::uint32_t kMarketsRow = 4;
inline constexpr std::uint32_t kAddressesRow = 5;
inline constexpr std::uint32_t kTransactionsRow = 6;

// The fixed width of the rail, whatever the wallet names.
inline constexpr float kRailWidth = 228;
// The height of every balance row; the balances list builds only the rows in view.
inline constexpr float kBalanceRowHeight = 64;
// The pending list's height limit; past it the list scrolls.
inline constexpr float kPendingMaxHeight = 192;

// The position of the wallet shown among `count` open ones: `selected` clamped to the last
// wallet, the first when there is no selection; none when no wallet is open.
std::optional<std::size_t> shown_wallet(std::size_t count, std::optional<std::uint32_t> selected);
// The rail's current row: a popup's row (not 0) stays, else the content page's row, else 0.
std::uint32_t final_highlight(std::uint32_t highlight, const ui::UiPage* content);
// The test-network banner's text; none on mainnet and without a wallet.
std::optional<std::string> banner_text(std::optional<velmarin_wallet::network::Network> network);

// The texts of the wallet page's status pills.
std::string amp0_pill_text(const ui::page::Amp0Status& status);
std::string amp2_pill_text(const ui::page::Amp2Status& status);
// The second line of a pending row: time, detail (or the confirmations sentence), then the memo.
std::string pending_detail_line(const ui::TxRow& row);
// The heading of the pending panel, counted when there are rows.
std::string pending_heading(std::size_t count);
// The big figure of the balances panel: the fiat total, or "—" without one.
std::string portfolio_total(const std::optional<ui::page::Portfolio>& portfolio);

// One connection line at the foot of the rail.
struct Status {
    std::string label;
    std::string text;
    bool ok = false;
    bool operator==(const Status&) const = default;
};
// The server, Liquid and Bitcoin lines, in that order, each only when its state is known.
std::vector<Status> status_lines(std::optional<bool> server_connected,
                                 const std::optional<std::string>& liquid_error,
                                 const std::optional<ui::page::BtcStatus>& btc_status);

// A wallet's display name: the last component of its path without the last extension ("a.vmk"
// gives "a"; ".vmk" keeps its dot), invalid UTF-8 replaced by U+FFFD. A path without a last
// component ("", "x/..", "/") is shown whole.
std::string wallet_name(std::string_view name);

// Queues a message of the main page for the core.
void send(ui::UiMsgMain message);

// The page of kind Main; `content` is the first Markets, Addresses or Transactions page of the
// stack.
Element render(app_view::AppView& view, const ui::page::Main& page, std::uint32_t highlight,
               const ui::UiPage* content);
// The toolbar's buttons: Send and Receive with a wallet, then Import and Settings.
Element toolbar_actions(bool has_wallet, bool watch_only);
// The welcome screen shown while no wallet is open.
Element first_launch();

// The selected wallet's page: its name, Send and Receive, the status pills, the balances and the
// pending transactions.
Element wallet_page(app_view::AppView& view, std::string_view wallet,
                    const std::vector<ui::Balance>& balances,
                    const std::optional<ui::page::Portfolio>& portfolio,
                    const std::vector<ui::TxRow>& pending,
                    const std::optional<ui::page::Amp0Status>& amp0,
                    const std::optional<ui::page::Amp2Status>& amp2, bool watch_only);
// One balance; a Liquid asset's row opens its details, the Bitcoin row does nothing.
Element asset_row(app_view::AppView& view, std::size_t index, const ui::Balance& balance);
// One pending transaction or peg order; a click opens it.
Element tx_row(std::size_t index, const ui::TxRow& row);
// A header row of kicker labels; the first `growing` cells share the free width.
Element table_head(std::span<const std::string> labels, std::size_t growing);

// The rail; `selected` is already clamped (shown_wallet). When its rows are taller than the
// window, its whole content scrolls.
Element rail(std::span<const std::string> wallets, std::size_t selected, std::uint32_t highlight,
             bool show_ostrelle, std::optional<bool> server_connected,
             const std::optional<std::string>& liquid_error,
             const std::optional<ui::page::BtcStatus>& btc_status);
// One navigation row of the rail.
Element rail_item(std::string id, std::string label, std::string icon, bool active,
                  ui_kit::Handler on_click);
// One wallet row, with its close button.
Element wallet_item(std::size_t position, std::string_view name, bool selected);
// One connection line.
Element status_line(std::string_view label, std::string_view text, bool ok);

}  // namespace velmarin::pages::main
