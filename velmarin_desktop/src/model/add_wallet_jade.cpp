// The wizard's Jade way: the device list with its scan every second, the open through the
// wizard's own link, the version information, the unlock through the relayed PIN server, the
// account choice and the export of the keys one request at a time, and the wallet built from
// them. Every device reply is checked for its kind; a reply that comes on another step than the
// one that asked is dropped.
#include <fmt/format.h>

#include <chrono>
#include <limits>
#include <utility>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/assert.h"
#include "platform/base/src/log.h"
#include "platform/base/src/overloaded.h"
#include "velmarin_desktop/src/model/add_wallet.h"
#include "velmarin_wallet/src/amp0/sw_signer.h"
#include "velmarin_wallet/src/xpub_signer.h"

namespace velmarin_desktop::model::add_wallet {

namespace {

namespace jade = velmarin_wallet::jade;
namespace protocol = velmarin_wallet::jade::protocol;
namespace msg = ui::add_wallet_msg;
namespace account = velmarin_wallet::account;
using base::log::Level;

constexpr std::string_view kTarget = "velmarin_desktop::model::add_wallet";
// Counted from the arrival of a scan's result, not from its start, so a slow scan is not overtaken
// by the next one.
constexpr auto kScanInterval = std::chrono::seconds(1);

// Reply handlers stay quiet on this error, because a lost link is reported once by the Failed or
// Closed event in on_jade_events; reporting it here too would show it twice.
bool disconnected(const jade::Error& error) {
    return std::holds_alternative<jade::error::Disconnected>(error);
}

std::string_view state_text(protocol::JadeState state) {
    switch (state) {
        case protocol::JadeState::Uninit:
            return "UNINIT";
        case protocol::JadeState::Unsaved:
            return "UNSAVED";
        case protocol::JadeState::Locked:
            return "LOCKED";
        case protocol::JadeState::Ready:
            return "READY";
        case protocol::JadeState::Temp:
            return "TEMP";
    }
    // Reached only by a value outside the enumerators, which the enum type does not rule out.
    return "?";
}

std::string_view networks_text(protocol::JadeNetworks networks) {
    switch (networks) {
        case protocol::JadeNetworks::All:
            return "ALL";
        case protocol::JadeNetworks::Main:
            return "MAIN";
        case protocol::JadeNetworks::Test:
            return "TEST";
    }
    return "?";
}

// Flattens the path to the plain numbers the device request takes, with the hardened bit kept in
// each: m/18241' becomes the single number 0x80004741.
protocol::Path device_path(const bitcoin::DerivationPath& path) {
    protocol::Path out;
    out.reserve(path.size());
    for (const auto& step : path.steps()) out.push_back(step.to_u32());
    return out;
}

// m/18241': the key whose public half gives the AMP0 gait path.
bitcoin::DerivationPath gait_path() {
    return bitcoin::DerivationPath{{bitcoin::ChildNumber::from_u32(
        bitcoin::ChildNumber::kHardenedBit | velmarin_wallet::amp0::sw_signer::kGaitPathIndex)}};
}

// Builds the device request for one queued item. The master xpub is an ordinary xpub request with
// an empty path, which names the root key itself.
protocol::Request export_request(const ExportItem& item, protocol::JadeNetwork network) {
    return std::visit(base::Overloaded{
                          [&](const export_item::Master&) -> protocol::Request {
                              return protocol::GetXpubParams{network, {}};
                          },
                          [&](const export_item::BlindingKey&) -> protocol::Request {
                              return protocol::GetMasterBlindingKeyParams{false};
                          },
                          [&](const export_item::Xpub& x) -> protocol::Request {
                              return protocol::GetXpubParams{network, device_path(x.path)};
                          },
                      },
                      item);
}

}  // namespace

std::string debug_text(const ExportItem& item) {
    return std::visit(
        base::Overloaded{
            [](const export_item::Master&) -> std::string { return "Master"; },
            [](const export_item::BlindingKey&) -> std::string { return "BlindingKey"; },
            [](const export_item::Xpub& x) { return "Xpub(" + x.path.to_string_with_m() + ")"; },
        },
        item);
}

// Gives the networks the device may be unlocked for; on_unlock accepts only members of this list.
// A value outside the enumerators gives an empty list, so every network is then refused.
std::vector<Network> jade_networks(protocol::JadeNetworks allowed) {
    switch (allowed) {
        case protocol::JadeNetworks::All:
            return {Network::Mainnet, Network::Testnet, Network::Regtest};
        case protocol::JadeNetworks::Main:
            return {Network::Mainnet};
        case protocol::JadeNetworks::Test:
            return {Network::Testnet, Network::Regtest};
    }
    return {};
}

protocol::JadeNetwork jade_network(Network network) {
    switch (network) {
        case Network::Mainnet:
            return protocol::JadeNetwork::Liquid;
        case Network::Testnet:
            return protocol::JadeNetwork::LiquidTestnet;
        case Network::Regtest:
            return protocol::JadeNetwork::LiquidRegtest;
    }
    return protocol::JadeNetwork::Liquid;
}

std::optional<velmarin_wallet::device::DeviceId> Model::jade_device() const {
    if (!link) return std::nullopt;
    return link->jade.device();
}

// Sends each Jade message to its handler. The handlers check the wizard's step themselves and drop
// a message that arrives on another one; messages of other kinds fall through to the empty
// handler.
void Model::on_jade_message(const ui::UiAddWallet& message,
                            std::chrono::system_clock::time_point now, Effects& effects) {
    std::visit(base::Overloaded{
                   [&](const msg::ConnectJade&) { go_scan(effects); },
                   [&](const msg::RescanJade&) {
                       const auto* jade = std::get_if<state::Jade>(&state);
                       // A rescan is dropped while another scan is running or when the device list
                       // is not shown. The flag is set together with the effect and cleared by
                       // scan_devices, so this branch cannot start a second scan beside the first.
                       if (jade == nullptr || scanning ||
                           !std::holds_alternative<jade_step::Scanning>(jade->step)) {
                           return;
                       }
                       scanning = true;
                       effects.emplace_back(effect::ScanJade{});
                   },
                   [&](const msg::SelectJade& m) { on_select(m.device_name, effects); },
                   [&](const msg::JadeUnlock& m) { on_unlock(m.network, now, effects); },
                   [&](const msg::JadeExport& m) { on_export(m.accounts, effects); },
                   [](const auto&) {},
               },
               message);
}

Outcomes Model::scan_devices(const runtime::JadeDevicesResult& result, Effects&) {
    // Cleared before the page is checked: the scan is over even if the user has left the list, and
    // a flag left set would block later rescans.
    scanning = false;
    auto* jade = std::get_if<state::Jade>(&state);
    auto* list = jade == nullptr ? nullptr : std::get_if<jade_step::Scanning>(&jade->step);
    // No timer is started once the list has been left, which ends the chain of repeated scans.
    if (list == nullptr) return take_outcomes();
    if (!result) {
        const std::string text = result.error().what();
        VM_LOG_TO(kTarget, Level::Warn, "device scan failed: {}", text);
        // A failed scan sets only the error and leaves the devices of the last good scan in the
        // list.
        list->error = text;
    } else {
        list->devices = *result;
        list->error.reset();
    }
    // Started after a failed scan as well, so the list recovers by itself when scanning works
    // again.
    outcomes.emplace_back(outcome::StartTimer{kScanInterval});
    return take_outcomes();
}

void Model::on_select(std::string name, Effects& effects) {
    const auto* jade = std::get_if<state::Jade>(&state);
    if (jade == nullptr || !std::holds_alternative<jade_step::Scanning>(jade->step)) return;
    // Forgets a PIN server request of the earlier link, so its late answer does not match in http
    // and is not sent to the newly opened device.
    pinserver_request.reset();
    // The exchange empties link first and the old one is then closed through its own effects,
    // before the new link takes the place.
    if (link) std::move(*std::exchange(link, std::nullopt)).close(effects);
    link.emplace(Link::open(std::move(name), effects));
    state = state::Jade{jade_step::Connecting{}};
}

// Sends a request over the link and keeps the continuation for the reply. Without a link the
// continuation runs at once, inside this call, with a Disconnected error. Callers must therefore
// set state before calling, as on_unlock and export_next do, and must not use pointers into state
// afterwards.
void Model::jade_request(protocol::Request request, JadeCont then, Effects& effects) {
    if (!link) {
        then(*this, std::unexpected(jade::Error{jade::error::Disconnected{}}), effects);
        return;
    }
    on_jade_events(link->request(std::move(request), std::move(then), effects), effects);
}

// A timer the core has no continuation for: the link's request time-out or the AMP0 client's;
// each ignores the other's.
Outcomes Model::timer(velmarin_wallet::timer_mng::TimerId id, Effects& effects) {
    jade_update(jade::input::Timer{id}, effects);
    amp0_update(velmarin_wallet::amp0::input::Timer{id}, effects);
    return take_outcomes();
}

// Passes an input to the Jade client. Its effects go through the link first, which turns them into
// wizard effects and link events; the events are then handled here. Without a link the input is
// dropped.
void Model::jade_update(jade::Input input, Effects& effects) {
    if (!link) return;
    jade::Effects out;
    link->jade.update(std::move(input), out);
    on_jade_events(link->process(std::move(out), effects), effects);
}

// Handles what the link reports: an opened link asks for the version at once, a failed or closed
// one leads back through fail_jade, and a reply runs its continuation. Continuations may send
// further requests and so nest into this method. The events are owned by value, so the loop goes
// on even when a handler resets the link.
void Model::on_jade_events(jade_link::LinkEvents<JadeCont> events, Effects& effects) {
    namespace le = jade_link::link_event;
    for (auto& event : events) {
        std::visit(
            base::Overloaded{
                [&](le::Opened&) {
                    jade_request(
                        protocol::Request::GetVersionInfo{},
                        [](Model& m, jade_link::JadeResult r, Effects& e) {
                            m.on_version_info(std::move(r), e);
                        },
                        effects);
                },
                [&](le::Failed& failed) {
                    // Reset before fail_jade, so a request made while the wizard cleans up gets a
                    // Disconnected error instead of going to the dead link. The Closed case keeps
                    // the same order.
                    link.reset();
                    fail_jade(texts::common::device_open_failed({.error = failed.text}), effects);
                },
                [&](le::Closed& closed) {
                    link.reset();
                    fail_jade(texts::add_wallet::error::device_disconnected({.error = closed.text}),
                              effects);
                },
                [&](le::Response<JadeCont>& response) {
                    response.then(*this, std::move(response.result), effects);
                },
            },
            event);
    }
}

// The common way out of a device failure: logs and shows the text, ends a running AMP0 setup and
// returns to the scan. stop_amp0 finds its client through the current state, so it must come
// before go_scan; on other steps it does nothing.
void Model::fail_jade(std::string text, Effects& effects) {
    VM_LOG_TO(kTarget, Level::Warn, "Jade failed: {}", text);
    outcomes.emplace_back(outcome::Error{std::move(text)});
    stop_amp0(effects);
    go_scan(effects);
}

// Takes the first reply after the link opens and moves from Connecting to Info. A reply of the
// wrong kind fails the device on any step, while a good one that finds the wizard elsewhere is
// dropped without a message.
void Model::on_version_info(jade_link::JadeResult result, Effects& effects) {
    if (!result) {
        if (!disconnected(result.error())) {
            fail_jade(texts::add_wallet::error::device_info() + ": " + result.error().what(),
                      effects);
        }
        return;
    }
    auto* reply = std::get_if<protocol::Response::VersionInfo>(&result->kind);
    if (reply == nullptr) {
        fail_jade("unexpected reply: " + result->debug(), effects);
        return;
    }
    const auto* jade = std::get_if<state::Jade>(&state);
    if (jade == nullptr || !std::holds_alternative<jade_step::Connecting>(jade->step)) return;
    auto& info = reply->value;
    VM_LOG_TO(kTarget, Level::Info, "Jade {} ({}), state {}, networks {}", info.jade_version,
              info.efusemac.value_or(""), state_text(info.jade_state),
              networks_text(info.jade_networks));
    // Only this state stops the wizard. A locked device goes on to the details page like a ready
    // one, and the unlock follows from there.
    if (info.jade_state == protocol::JadeState::Uninit) {
        fail_jade(texts::add_wallet::error::jade_uninitialized(), effects);
        return;
    }
    // Worked out before info is moved into the new step.
    auto networks = jade_networks(info.jade_networks);
    state = state::Jade{jade_step::Info{std::move(info), std::move(networks)}};
}

void Model::on_unlock(Network network, std::chrono::system_clock::time_point now,
                      Effects& effects) {
    auto* jade = std::get_if<state::Jade>(&state);
    auto* shown = jade == nullptr ? nullptr : std::get_if<jade_step::Info>(&jade->step);
    if (shown == nullptr) return;  // sent only from the device details; dropped elsewhere
    const auto& offered = shown->networks;
    // The network must be one the device offered: with MAIN the list holds only Mainnet, so
    // Testnet ends in an error and the details page stays as it is.
    if (std::find(offered.begin(), offered.end(), network) == offered.end()) {
        outcomes.emplace_back(outcome::Error{texts::add_wallet::error::device_network()});
        return;
    }
    // Moved to a local first, because shown points into state and the assignment below destroys
    // what it points to.
    jade_step::Info taken = std::move(*shown);
    state = state::Jade{
        jade_step::Unlocking{std::move(taken.info), std::move(taken.networks), network}};
    const auto since = now.time_since_epoch();
    // The device gets whole seconds since 1970, rounded down: 1999 ms gives 1. A clock set before
    // 1970 gives 0, since a negative count cast to an unsigned number would turn into a huge time.
    const auto epoch =
        since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::seconds>(since).count();
    jade_request(
        protocol::AuthUserParams{jade_network(network), static_cast<std::uint64_t>(epoch)},
        [](Model& m, jade_link::JadeResult r, Effects& e) { m.on_auth_user(std::move(r), e); },
        effects);
}

// Handles each device reply of the unlock. The step is either an HTTP request for the PIN server,
// whose answer http passes back to the device with this same method as continuation, or the final
// result. The exchange goes round this way until the device is done or something fails.
void Model::on_auth_user(jade_link::JadeResult result, Effects& effects) {
    auto step = jade_link::unlock_step(std::move(result), proxy);
    if (!step) {
        if (!disconnected(step.error())) {
            fail_jade(texts::add_wallet::error::unlock() + ": " + step.error().what(), effects);
        }
        return;
    }
    auto* jade = std::get_if<state::Jade>(&state);
    auto* unlocking = jade == nullptr ? nullptr : std::get_if<jade_step::Unlocking>(&jade->step);
    // Only a reply on the same link can come here; on another step it has nothing to unlock.
    if (unlocking == nullptr) return;
    if (auto* http = std::get_if<jade_link::unlock_step_result::Http>(&*step)) {
        // Ids are not reused: a counter that wrapped to 0 could let the answer to an old request
        // match a new one.
        VM_ASSERT(next_http_id != std::numeric_limits<std::uint64_t>::max(),
                  "the wizard's HTTP ids ran out");
        const HttpReqId id = next_http_id++;
        // There is room for one pending request. A new one replaces the old, whose answer then no
        // longer matches and is dropped by http.
        pinserver_request.emplace(id, std::move(http->on_reply));
        effects.emplace_back(effect::Http{id, std::move(http->request)});
        return;
    }
    jade_step::Unlocking taken = std::move(*unlocking);
    if (std::get<jade_link::unlock_step_result::Done>(*step).unlocked) {
        VM_LOG_TO(kTarget, Level::Info, "Jade unlocked for {}",
                  velmarin_wallet::network::to_string(taken.network));
        // The device id is the reported efusemac, or an empty text if the device gave none. It
        // goes on through the export into the wallet's signer entry.
        state = state::Jade{jade_step::Accounts{taken.info.efusemac.value_or(""),
                                                default_accounts(), taken.network}};
        return;
    }
    // A declined unlock is not a link failure: the link stays open and the details page comes back
    // with the same networks, so the user can try again.
    state = state::Jade{jade_step::Info{std::move(taken.info), std::move(taken.networks)}};
    outcomes.emplace_back(outcome::Error{texts::add_wallet::error::unlock_declined()});
}

// Takes the PIN server's answer back to the device. An answer whose id is not the pending one
// belongs to an abandoned unlock and is ignored.
Outcomes Model::http(HttpReqId id, JsonResult result, Effects& effects) {
    if (!pinserver_request || pinserver_request->first != id) return take_outcomes();
    // Taken out before the slot is cleared, which destroys it. The slot must be empty before the
    // device is asked again, since that reply may lead to a new HTTP request that fills it.
    std::string on_reply = std::move(pinserver_request->second);
    pinserver_request.reset();
    auto next = jade_link::pinserver_reply(on_reply, std::move(result));
    if (!next) {
        fail_jade(texts::common::pinserver_failed({.err = next.error()}), effects);
        return take_outcomes();
    }
    jade_request(
        std::move(*next),
        [](Model& m, jade_link::JadeResult r, Effects& e) { m.on_auth_user(std::move(r), e); },
        effects);
    return take_outcomes();
}

// Checks the chosen accounts and lines up the keys to fetch. Both refusals come before anything is
// moved out of the accounts page, so after an error the page is still complete and the user can
// choose again.
void Model::on_export(const AccountFlags& accounts, Effects& effects) {
    auto* jade = std::get_if<state::Jade>(&state);
    auto* choosing = jade == nullptr ? nullptr : std::get_if<jade_step::Accounts>(&jade->step);
    if (choosing == nullptr) return;  // sent only from the accounts page; dropped elsewhere
    if (accounts == AccountFlags{}) {
        outcomes.emplace_back(outcome::Error{texts::add_wallet::error::no_account_selected()});
        return;
    }
    auto paths = account::signer_paths(choosing->network, selection(accounts));
    if (!paths) {
        outcomes.emplace_back(outcome::Error{paths.error().what()});
        return;
    }
    jade_step::Exporting exporting;
    exporting.device_id = std::move(choosing->device_id);
    exporting.network = choosing->network;
    exporting.accounts = accounts;
    // The master xpub and the blinding key are fetched for every choice, then one xpub for each
    // signer path. Three paths make five requests, or six with AMP0, which adds the gait key.
    exporting.queue.emplace_back(export_item::Master{});
    exporting.queue.emplace_back(export_item::BlindingKey{});
    for (auto& path : *paths) exporting.queue.emplace_back(export_item::Xpub{std::move(path)});
    if (accounts.amp0) exporting.queue.emplace_back(export_item::Xpub{gait_path()});
    state = state::Jade{std::move(exporting)};
    export_next(effects);
}

// Asks for the next queued key, or builds the wallet when the queue is empty. Each good reply
// reaches on_exported, which stores the key and calls this again, so one request is out at a time.
void Model::export_next(Effects& effects) {
    auto* jade = std::get_if<state::Jade>(&state);
    auto* exporting = jade == nullptr ? nullptr : std::get_if<jade_step::Exporting>(&jade->step);
    if (exporting == nullptr) return;
    if (exporting->queue.empty()) {
        jade_step::Exporting done = std::move(*exporting);
        // Exporting is over before the wallet is built; build_jade_wallet then picks the next page
        // for success and for failure alike. The step was moved out first because this assignment
        // destroys it.
        state = state::Choose{};
        build_jade_wallet(std::move(done), effects);
        return;
    }
    ExportItem item = std::move(exporting->queue.front());
    exporting->queue.pop_front();
    // Made while item is still whole, since the continuation below takes it over to know which key
    // the reply belongs to.
    auto request = export_request(item, jade_network(exporting->network));
    jade_request(
        std::move(request),
        [item = std::move(item)](Model& m, jade_link::JadeResult r, Effects& e) mutable {
            m.on_exported(std::move(item), std::move(r), e);
        },
        effects);
}

// Stores one exported key and asks for the next. The item decides which kind of reply is right, so
// a blinding key sent in answer to an xpub request fails the device instead of ending up in the
// wrong field.
void Model::on_exported(ExportItem item, jade_link::JadeResult result, Effects& effects) {
    if (!result) {
        if (!disconnected(result.error())) {
            fail_jade(texts::add_wallet::error::key_export() + ": " + result.error().what(),
                      effects);
        }
        return;
    }
    auto* jade = std::get_if<state::Jade>(&state);
    auto* exporting = jade == nullptr ? nullptr : std::get_if<jade_step::Exporting>(&jade->step);
    if (exporting == nullptr) return;
    auto* xpub = std::get_if<protocol::Response::Xpub>(&result->kind);
    auto* blinding = std::get_if<protocol::Response::MasterBlindingKey>(&result->kind);
    const bool stored =
        std::visit(base::Overloaded{
                       [&](export_item::Master&) {
                           if (xpub == nullptr) return false;
                           exporting->master_xpub = std::move(xpub->value);
                           return true;
                       },
                       [&](export_item::BlindingKey&) {
                           if (blinding == nullptr) return false;
                           exporting->master_blinding_key.emplace(std::move(blinding->value));
                           return true;
                       },
                       [&](export_item::Xpub& x) {
                           if (xpub == nullptr) return false;
                           // Keyed by path, so the same path exported twice keeps the later key
                           // and leaves one entry. The path is copied because item is still needed
                           // for the error text.
                           exporting->xpubs.insert_or_assign(x.path, std::move(xpub->value));
                           return true;
                       },
                   },
                   item);
    if (!stored) {
        // Nothing was moved out of the reply when it did not fit, so its debug text is still
        // complete here.
        fail_jade("unexpected reply to " + debug_text(item) + ": " + result->debug(), effects);
        return;
    }
    export_next(effects);
}

// Builds the wallet from the exported keys alone, without asking the device again, then starts the
// AMP0 setup if that account was chosen or goes straight to saving.
void Model::build_jade_wallet(jade_step::Exporting step, Effects& effects) {
    // A lambda called on the spot, so any failed part can return its text early. It only copies
    // from step, which must stay whole for the code after it: the accounts page on failure, the
    // origin on success.
    auto built = [&]()
        -> std::expected<std::pair<NewWallet, velmarin_wallet::amp0::SignerData>, std::string> {
        if (!step.master_xpub) return std::unexpected("no master xpub");
        if (!step.master_blinding_key) return std::unexpected("no master blinding key");
        const bitcoin::MasterBlindingKey& blinding = *step.master_blinding_key;
        velmarin_wallet::xpub_signer::XpubSigner signer(
            velmarin_wallet::network::zorv_network(step.network), *step.master_xpub,
            bitcoin::MasterBlindingKey{blinding.key.clone()});
        // Hands the signer the key of each exported path, so the descriptors below can be built
        // from them.
        for (const auto& [path, key] : step.xpubs) signer.add(path, key);
        const auto chosen = selection(step.accounts);
        auto liquid = account::build_descriptors(signer, step.network, chosen);
        if (!liquid) return std::unexpected(liquid.error().what());
        auto btc = account::build_btc_descriptors(signer, step.network, chosen);
        if (!btc) return std::unexpected(btc.error().what());
        std::optional<bitcoin::Xpub> gait;
        if (step.accounts.amp0) {
            // Found under the same path that on_export queued for AMP0; the two must keep using
            // gait_path.
            const auto found = step.xpubs.find(gait_path());
            if (found == step.xpubs.end()) return std::unexpected("no AMP0 register xpub");
            gait = found->second;
        }
        NewWallet wallet{
            .amp0 = std::nullopt,
            .signer = velmarin_wallet::wallet_file::JadeValue{step.device_id, *step.master_xpub},
            .accounts = std::move(*liquid),
            .btc_accounts = std::move(*btc),
            .network = step.network};
        // The fallback to the master xpub only fills the field when AMP0 was not chosen, and in
        // that case this data is not used further. With AMP0 a missing gait key has already ended
        // in an error above.
        velmarin_wallet::amp0::SignerData data{*step.master_xpub, gait.value_or(*step.master_xpub),
                                               bitcoin::MasterBlindingKey{blinding.key.clone()}};
        return std::pair{std::move(wallet), std::move(data)};
    }();
    if (!built) {
        outcomes.emplace_back(
            outcome::Error{texts::add_wallet::error::build_wallet({.err = built.error()})});
        // State is Choose at this point, so a page has to be set again: the scan if the link is
        // gone, otherwise the accounts page with the same choice.
        if (!link) {
            go_scan(effects);
        } else {
            state = state::Jade{
                jade_step::Accounts{std::move(step.device_id), step.accounts, step.network}};
        }
        return;
    }
    Origin from = origin::Jade{step.device_id, step.accounts, step.network};
    if (step.accounts.amp0) {
        // The link stays open, because the AMP0 client's xpub and challenge requests go to the
        // device through jade_request during the login.
        start_amp0_setup(std::move(built->first), std::move(built->second),
                         amp0_signer::Jade{jade_network(step.network)}, std::move(from), effects);
        return;
    }
    go_save(std::move(built->first), std::move(from), effects);
}

}  // namespace velmarin_desktop::model::add_wallet
