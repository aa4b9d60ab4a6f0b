// The add-wallet wizard: a sans-I/O state machine owned by the application model while it is
// open. Its steps build a new wallet from a new or imported recovery phrase, a Jade or a
// watch-only set of descriptors, and end in a save dialog; what only the core can do (show an
// error, write the file, lock a seed through the PIN server, read a user file, start a timer,
// close the wizard) leaves as outcomes, which the core carries out in `process_add_wallet`.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/base/src/secret.h"
#include "platform/bitcoin/src/derivation_path.h"
#include "platform/bitcoin/src/extended_key.h"
#include "platform/bitcoin/src/mnemonic.h"
#include "platform/bitcoin/src/slip77.h"
#include "platform/codec/src/json/raw_value.h"
#include "velmarin_desktop/src/model/effect.h"
#include "velmarin_desktop/src/model/fwd.h"
#include "velmarin_desktop/src/model/jade_link.h"
#include "velmarin_desktop/src/model/seed_lock.h"
#include "velmarin_desktop/src/runtime_msg.h"
#include "velmarin_desktop/src/ui/msg.h"
#include "velmarin_desktop/src/ui/page.h"
#include "velmarin_types/src/proxy_address.h"
#include "velmarin_wallet/src/account.h"
#include "velmarin_wallet/src/amp0/session.h"
#include "velmarin_wallet/src/amp0/sw_signer.h"
#include "velmarin_wallet/src/jade/protocol.h"
#include "velmarin_wallet/src/timer_mng.h"
#include "velmarin_wallet/src/wallet_file.h"
#include "velmarin_wallet/src/watch_only.h"

namespace velmarin_desktop::model::add_wallet {

using AccountFlags = ui::AccountFlags;
using velmarin_wallet::network::Network;
using velmarin_wallet::wallet_file::NewWallet;
using JsonResult = std::expected<codec::json::RawValue, std::string>;

// The selection whenever a step is first entered: the two single-signature Liquid accounts.
AccountFlags default_accounts();

// The accounts of the builders, by the wizard's flags.
velmarin_wallet::account::AccountSelection selection(const AccountFlags& flags);

// A copy of a wallet under construction, its secrets cloned.
NewWallet clone(const NewWallet& wallet);

// The watch-only import: the typed text, or an opened file, parsed on every change.
struct WatchOnlyStep {
    std::string text;
    velmarin_wallet::watch_only::Parsed parsed;
    // The opened file's display name and its contents. An export may hold the AMP0 password
    // in the clear, so the contents are wiped when dropped.
    std::optional<std::pair<std::string, base::Secret<std::string>>> file;
    std::optional<std::string> file_error;  // why the last file could not be read
    bool busy = false;                      // an open dialog or a file read is under way

    // Parses the file when one is open, else the typed text.
    void parse();
    WatchOnlyStep clone() const;
};

// The step a wallet under construction came from, to return to it.
namespace origin {
struct Phrase {
    ui::Secret phrase;  // the accepted phrase, its words joined by single spaces
    AccountFlags accounts;
};
struct Jade {
    std::string device_id;
    AccountFlags accounts;
    Network network = Network::Mainnet;
};
struct WatchOnly {
    std::unique_ptr<WatchOnlyStep> step;
};
}  // namespace origin
using Origin = std::variant<origin::Phrase, origin::Jade, origin::WatchOnly>;
Origin clone(const Origin& from);

// One key to fetch from the Jade.
namespace export_item {
struct Xpub {
    bitcoin::DerivationPath path;
};
struct Master {};
struct BlindingKey {};
}  // namespace export_item
using ExportItem = std::variant<export_item::Xpub, export_item::Master, export_item::BlindingKey>;

// The Jade pairing steps; the flows that move between them come with the Jade pairing.
namespace jade_step {
struct Scanning {
    std::vector<std::string> devices;
    std::optional<std::string> error;
};
struct Connecting {};
struct Info {
    velmarin_wallet::jade::protocol::VersionInfo info;
    std::vector<Network> networks;
};
struct Unlocking {
    velmarin_wallet::jade::protocol::VersionInfo info;
    std::vector<Network> networks;
    Network network = Network::Mainnet;
};
struct Accounts {
    std::string device_id;
    AccountFlags accounts;
    Network network = Network::Mainnet;
};
struct Exporting {
    std::string device_id;
    std::deque<ExportItem> queue;
    std::optional<bitcoin::Xpub> master_xpub;
    std::optional<bitcoin::MasterBlindingKey> master_blinding_key;
    std::map<bitcoin::DerivationPath, bitcoin::Xpub> xpubs;
    AccountFlags accounts;
    Network network = Network::Mainnet;
};
}  // namespace jade_step
using JadeStep = std::variant<jade_step::Scanning, jade_step::Connecting, jade_step::Info,
                              jade_step::Unlocking, jade_step::Accounts, jade_step::Exporting>;

// The optional PIN of a new software wallet.
struct PinStep {
    NewWallet wallet;  // signer: the plain phrase
    std::optional<std::string> error;
    Origin origin;
    bitcoin::Mnemonic mnemonic;
    bool busy = false;  // the PIN-server lock is under way
};

// Who answers the AMP0 client's signer requests: the phrase's software signer at once, or the
// Jade on the wallet's network.
namespace amp0_signer {
struct Software {
    std::unique_ptr<velmarin_wallet::amp0::sw_signer::SwSigner> signer;
};
struct Jade {
    velmarin_wallet::jade::protocol::JadeNetwork network =
        velmarin_wallet::jade::protocol::JadeNetwork::Liquid;
};
}  // namespace amp0_signer
using Amp0Signer = std::variant<amp0_signer::Software, amp0_signer::Jade>;

// The AMP0 account being set up on the service before the wallet is saved. The client lives
// exactly as long as the step.
struct Amp0Step {
    std::unique_ptr<velmarin_wallet::amp0::Amp0> amp0;
    // The watch-only login set up on the account; never shown or logged.
    base::Secret<std::string> username;
    base::Secret<std::string> password;
    NewWallet wallet;
    std::optional<std::string> error;  // the client's last failure while it retries
    Amp0Signer signer;
    Origin origin;
};

namespace state {
struct Choose {};
struct Phrase {
    ui::Secret phrase;
    AccountFlags accounts;
};
struct Jade {
    JadeStep step;
};
struct WatchOnly {
    std::unique_ptr<WatchOnlyStep> step;
};
struct Pin {
    PinStep step;
};
struct Amp0 {
    Amp0Step step;
};
struct Save {
    Origin origin;
    NewWallet wallet;
    bool saving = false;  // false while the dialog is open, true while the file is written
};
}  // namespace state
using State = std::variant<state::Choose, state::Phrase, state::Jade, state::WatchOnly, state::Pin,
                           state::Amp0, state::Save>;

namespace outcome {
struct Close {};
struct Error {
    std::string text;
};
struct SaveWallet {
    std::string path;
    NewWallet wallet;
};
struct StartTimer {
    velmarin_wallet::timer_mng::Duration duration{};
};
struct ReadFile {
    std::string path;
};
struct LockSeed {
    ui::Secret pin;
    bitcoin::Mnemonic mnemonic;
};
}  // namespace outcome
using Outcome = std::variant<outcome::Close, outcome::Error, outcome::SaveWallet,
                             outcome::StartTimer, outcome::ReadFile, outcome::LockSeed>;
using Outcomes = std::vector<Outcome>;

// The text of a watch-only problem or note, in the current language.
std::string watch_only_problem(const velmarin_wallet::watch_only::Problem& problem);
std::string watch_only_note(const velmarin_wallet::watch_only::Note& note);
// The watch-only page of a step; `busy` marks it so beside the step's own flag.
ui::page::WatchOnly watch_only_page(const WatchOnlyStep& step, bool busy);

struct Model;
// A continuation of one of the wizard's Jade requests.
using JadeCont = std::move_only_function<void(Model&, jade_link::JadeResult, Effects&)>;
using Link = jade_link::JadeLink<JadeCont>;

// "Master", "BlindingKey", "Xpub(m/84'/1'/0')".
std::string debug_text(const ExportItem& item);

// The networks a Jade lets itself be unlocked for, by its "jade_networks".
std::vector<Network> jade_networks(velmarin_wallet::jade::protocol::JadeNetworks allowed);
// The device's name of a Liquid network.
velmarin_wallet::jade::protocol::JadeNetwork jade_network(Network network);

// A Jade's login signature (standard base64 of 64 compact bytes, or 65 with a recovery byte
// first) as DER in lower-case hex, or why it is none.
std::expected<std::string, std::string> login_signature(std::string_view base64);

struct Model {
    std::optional<Link> link;  // the chosen Jade
    // The AMP0 client's current connection, which the core routes websocket events by.
    std::optional<velmarin_wallet::ws_mng::WsId> amp0_ws;

    Outcomes outcomes;  // collected since the last hand-over
    std::string wallets_dir;
    std::optional<std::pair<HttpReqId, std::string>> pinserver_request;
    State state;
    std::optional<velmarin_types::proxy_address::ProxyAddress> proxy;
    std::uint64_t next_http_id = 1;
    bool scanning = false;  // a Jade port scan is under way

    static Model make(const std::filesystem::path& wallets_dir,
                      std::optional<velmarin_types::proxy_address::ProxyAddress> proxy);

    Outcomes update(const ui::UiAddWallet& message, std::chrono::system_clock::time_point now,
                    Effects& effects);
    ui::Pages view() const;

    // The device of the link, which the core routes device events by.
    std::optional<velmarin_wallet::device::DeviceId> jade_device() const;

    Outcomes timer(velmarin_wallet::timer_mng::TimerId id, Effects& effects);
    void jade_update(velmarin_wallet::jade::Input input, Effects& effects);
    void amp0_update(velmarin_wallet::amp0::Input input, Effects& effects);
    Outcomes take_outcomes();
    Outcomes scan_devices(const runtime::JadeDevicesResult& result, Effects& effects);
    Outcomes http(HttpReqId id, JsonResult result, Effects& effects);

    Outcomes save_file_res(const ui::OpenFileResult& result, Effects& effects);
    Outcomes open_file_res(const ui::OpenFileResult& result);
    Outcomes file_read(const std::string& path, runtime::UserFileResult result);
    Outcomes seed_locked(seed_lock::LockResult result, Effects& effects);
    Outcomes save_failed(std::string text, Effects& effects);
    void shutdown(Effects& effects);

    // Shared by the steps.
    void go_scan(Effects& effects);
    void go_origin(Origin origin, Effects& effects);
    void go_save(NewWallet wallet, Origin origin, Effects& effects);
    void after_pin(PinStep step, Effects& effects);

    // The Jade pairing.
    void jade_request(velmarin_wallet::jade::protocol::Request request, JadeCont then,
                      Effects& effects);
    void on_jade_events(jade_link::LinkEvents<JadeCont> events, Effects& effects);
    void fail_jade(std::string text, Effects& effects);
    void export_next(Effects& effects);

    // The AMP0 set-up.
    void start_amp0_setup(NewWallet wallet, velmarin_wallet::amp0::SignerData data,
                          Amp0Signer signer, Origin origin, Effects& effects);
    void process_amp0_effects(velmarin_wallet::amp0::Effects amp0_effects, Effects& effects);
    // Stops the client of the AMP0 step, if any, and carries out its last effects.
    void stop_amp0(Effects& effects);

private:
    void on_cancel(Effects& effects);
    void on_import(const ui::add_wallet_msg::Import& message);
    void on_set_pin(const ui::add_wallet_msg::SetPin& message);
    void on_watch_only(const ui::UiAddWallet& message, Effects& effects);
    WatchOnlyStep* watch_only_step();
    void on_jade_message(const ui::UiAddWallet& message, std::chrono::system_clock::time_point now,
                         Effects& effects);
    void on_select(std::string name, Effects& effects);
    void on_unlock(Network network, std::chrono::system_clock::time_point now, Effects& effects);
    void on_export(const AccountFlags& accounts, Effects& effects);
    void on_version_info(jade_link::JadeResult result, Effects& effects);
    void on_auth_user(jade_link::JadeResult result, Effects& effects);
    void on_exported(ExportItem item, jade_link::JadeResult result, Effects& effects);
    void build_jade_wallet(jade_step::Exporting step, Effects& effects);
    void amp0_signer_request(velmarin_wallet::amp0::SignerRequest request, Effects& effects);
    void amp0_logged_in(velmarin_wallet::amp0::event::LoggedIn event, Effects& effects);
};

}  // namespace velmarin_desktop::model::add_wallet
