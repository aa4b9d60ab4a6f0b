// The settings dialog: which sub-page shows and that page's own state, the handling of every
// message of the dialog, and the view of each page. The dialog keeps no copy of a setting: the
// view reads every value from the model. Work started from a page (a PIN job, a file write, a
// proxy lookup, Electrum checks) answers through continuations that act only while the dialog
// still shows the page that started it; the work itself is never undone.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "velmarin_desktop/src/model/fwd.h"
#include "velmarin_desktop/src/model/seed_lock.h"
#include "velmarin_desktop/src/ui/msg.h"
#include "velmarin_desktop/src/ui/page.h"
#include "velmarin_wallet/src/electrum_server.h"
#include "velmarin_wallet/src/network.h"
#include "velmarin_wallet/src/watch_only.h"

namespace velmarin_desktop::model::settings_dialog {

namespace electrum {

using velmarin_wallet::electrum_server::Chain;
using velmarin_wallet::network::Network;
using Key = std::pair<Network, Chain>;

namespace check_state {
struct Testing {
    std::uint64_t check_id = 0;
    std::uint32_t pending = 0;
    friend bool operator==(const Testing&, const Testing&) = default;
};
// The map is stored once every check of the run has succeeded.
struct Saving {
    velmarin_wallet::electrum_server::Servers servers;
    std::uint64_t check_id = 0;
    std::uint32_t pending = 0;
    friend bool operator==(const Saving&, const Saving&) = default;
};
struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
};
}  // namespace check_state
using CheckState = std::variant<check_state::Testing, check_state::Saving, check_state::Idle>;

// What one server's check found.
namespace outcome {
struct Reached {
    std::uint32_t height = 0;
};
struct OtherChain {};
struct Failed {
    std::string text;
};
}  // namespace outcome
using Outcome = std::variant<outcome::Reached, outcome::OtherChain, outcome::Failed>;

// The presets a row offers, in the order of its list: the page's index names one of these, in
// the form's answer as in the view. Empty for regtest, which offers no choice.
std::span<const velmarin_wallet::electrum_server::Preset> presets(Network network, Chain chain);

// A custom server by the form's rules, the first rule that fails giving the translated error.
// `have_proxy`: an effective proxy is set, which an .onion host needs.
std::expected<velmarin_wallet::electrum_server::Address, std::string> custom_server(
    const ui::ElectrumCustom& custom, Chain chain, bool have_proxy);

// The page's label of a network and chain ("Liquid Testnet", "Testnet Bitcoin", ...).
std::string_view chain_label(Network network, Chain chain);

// Checks the form and starts a test or a save. Called only on the Electrum page.
void check(Model& model, const std::vector<ui::ElectrumServerInput>& servers, bool save,
           Effects& effects);
// Asks the chain's account manager to reach the server, answering `checked`.
void send_check(Model& model, std::uint64_t check_id, Network network, Chain chain,
                const velmarin_wallet::electrum_server::Address& address, Effects& effects);
// One check's answer; it counts only for the run the page still shows.
void checked(Model& model, std::uint64_t check_id, Network network, Chain chain, Outcome outcome,
             Effects& effects);

}  // namespace electrum

namespace page {
struct Menu {
    friend bool operator==(const Menu&, const Menu&) = default;
};
struct Currency {
    friend bool operator==(const Currency&, const Currency&) = default;
};
struct Language {
    friend bool operator==(const Language&, const Language&) = default;
};
struct Proxy {
    std::optional<std::string> error;
    // The address whose host name is being looked up; further SetProxy wait for it.
    std::optional<std::string> resolving;
    friend bool operator==(const Proxy&, const Proxy&) = default;
};
struct Electrum {
    electrum::CheckState check = electrum::check_state::Idle{};
    std::map<electrum::Key, ui::ElectrumStatus> statuses;
    friend bool operator==(const Electrum&, const Electrum&) = default;
};
struct About {
    friend bool operator==(const About&, const About&) = default;
};
struct SetPin {
    std::optional<std::string> error;
    bool busy = false;
    friend bool operator==(const SetPin&, const SetPin&) = default;
};
struct DisablePin {
    std::optional<std::string> error;
    bool busy = false;
    friend bool operator==(const DisablePin&, const DisablePin&) = default;
};
// The words live only here, wiped when the page goes.
struct RecoveryPhrase {
    std::vector<ui::Secret> words;
    friend bool operator==(const RecoveryPhrase&, const RecoveryPhrase&) = default;
};
struct RestoreSeed {
    std::optional<std::string> error;
    friend bool operator==(const RestoreSeed&, const RestoreSeed&) = default;
};
struct Export {
    std::optional<std::string> saved_to;
    std::optional<std::string> error;
    bool include_login = false;
    bool busy = false;
    // The wallet whose file the save dialog proposed: the one that is exported.
    std::optional<WalletId> wallet;
    friend bool operator==(const Export&, const Export&) = default;
};
}  // namespace page

// Eleven pages; a new dialog shows the menu.
using Page = std::variant<page::Menu, page::Currency, page::Language, page::Proxy, page::Electrum,
                          page::About, page::SetPin, page::DisablePin, page::RecoveryPhrase,
                          page::RestoreSeed, page::Export>;

// Handles one message; every message is dropped while the dialog is closed.
void update(Model& model, const ui::UiSettings& message, Effects& effects);
// The popup of the open dialog.
ui::UiPage view(const Page& page, const Model& model);
// The save dialog's answer to SaveExport.
void export_file_picked(Model& model, const ui::OpenFileResult& result, Effects& effects);
// The answer of setting or removing the PIN.
void finish(Model& model, seed_lock::DoneResult result, Effects& effects);

// The wallet's file name with its extension, invalid UTF-8 replaced; the whole path when it has
// no file name.
std::string wallet_name(const wallet::Wallet& wallet);
// The codes of every network's price table, the current currency and "USD": byte order, once each.
std::vector<std::string> currencies(const Model& model);
// The watch-only export of the wallet: every Liquid account that has a descriptor, every Bitcoin
// account, and the AMP0 login only when asked for and present.
velmarin_wallet::watch_only::Export export_of(const wallet::Wallet& wallet, bool include_login);

// The current display currency and language.
std::string current_currency(const Model& model);
std::string current_language(const Model& model);

}  // namespace velmarin_desktop::model::settings_dialog
