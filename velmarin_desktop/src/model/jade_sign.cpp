/*
 * Carries out one piece of work at a time on a Jade: signing a PSET or a PSBT, comparing a receive
 * address, or just unlocking. The session in `jade_sign` goes from the scan to a link, the version
 * check, the unlock, the comparison of the root key and then the work; each device request carries
 * the continuation that takes its reply. A reply can come after the session has changed, so the
 * steps check it again first. A lost device sends the session back to scanning with its work kept,
 * while success, cancellation and final errors end it in `jade_sign_close`, which answers the
 * work.
 */
#include "velmarin_desktop/src/model/jade_sign.h"

#include <fmt/format.h>

#include <utility>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/log.h"
#include "platform/base/src/overloaded.h"
#include "velmarin_desktop/src/model/model.h"
#include "velmarin_wallet/src/device.h"
#include "velmarin_wallet/src/jade/receive.h"

namespace velmarin_desktop::model {

namespace {

constexpr std::string_view kTarget = "velmarin_desktop::model::jade_sign";
namespace jade = velmarin_wallet::jade;
namespace protocol = velmarin_wallet::jade::protocol;
using jade_link::JadeResult;
using jade_sign::Work;
using Step = ui::page::JadeSignStep;

// The code of a device error reply when the user refused on the device.
constexpr std::int64_t kRefusedOnDevice = -32000;
// The pause between a scan that led to no usable device and the next one.
constexpr std::chrono::seconds kRescanDelay{1};

// The steps return quietly on this error instead of failing the work, because the Closed event is
// what puts the session back to scanning.
bool disconnected(const jade::Error& error) {
    return std::holds_alternative<jade::error::Disconnected>(error);
}
bool disconnected(const JadeResult& result) {
    return !result && disconnected(result.error());
}

// Separates the user's own refusal from a technical failure, so that the message can say declined
// instead of quoting an error.
bool refused_on_device(const jade::Error& error) {
    const auto* reply = std::get_if<jade::error::Jade>(&error);
    return reply != nullptr && reply->code == kRefusedOnDevice;
}

std::string version_text(const std::array<std::uint32_t, 3>& version) {
    return fmt::format("{}.{}.{}", version[0], version[1], version[2]);
}

std::string_view state_text(protocol::JadeState state) {
    switch (state) {
        case protocol::JadeState::Uninit:
            return "Uninit";
        case protocol::JadeState::Unsaved:
            return "Unsaved";
        case protocol::JadeState::Locked:
            return "Locked";
        case protocol::JadeState::Ready:
            return "Ready";
        case protocol::JadeState::Temp:
            return "Temp";
    }
    return "?";
}

std::string_view networks_text(protocol::JadeNetworks networks) {
    switch (networks) {
        case protocol::JadeNetworks::All:
            return "All";
        case protocol::JadeNetworks::Main:
            return "Main";
        case protocol::JadeNetworks::Test:
            return "Test";
    }
    return "?";
}

// A device set to Test serves Testnet and Regtest alike; one set to Main serves Mainnet alone.
bool serves(protocol::JadeNetworks networks, jade_sign::Network network) {
    switch (networks) {
        case protocol::JadeNetworks::All:
            return true;
        case protocol::JadeNetworks::Main:
            return network == jade_sign::Network::Mainnet;
        case protocol::JadeNetworks::Test:
            return network != jade_sign::Network::Mainnet;
    }
    return false;
}

// Whole seconds since 1970, 0 for an earlier clock.
std::uint64_t epoch_seconds(std::chrono::system_clock::time_point now) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // Casting a negative count would wrap to a huge number. The cast above cuts fractions off, so
    // 1.9 seconds count as 1.
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// The registration data of the wallet's AMP2 account, when it has one the device can register.
std::optional<jade::sign::Multisig> amp2_multisig(const wallet::Wallet& wallet) {
    const auto found = wallet.accounts.find(velmarin_wallet::account::Account::Amp2);
    if (found == wallet.accounts.end()) return std::nullopt;
    return jade::sign::Multisig::from_descriptor("amp2_", found->second.descriptor);
}

// True just for a Liquid address of the AMP2 account, the one kind of verification that needs the
// multisig registered on the device first.
bool verifies_amp2(const Work& work) {
    const auto* verify = std::get_if<Work::VerifyAddress>(&work.kind);
    if (verify == nullptr) return false;
    const auto* liquid = std::get_if<jade_sign::AddressTarget::Liquid>(&verify->target.kind);
    return liquid != nullptr && liquid->amp2;
}

// The continuation that hands a device reply to one step of the session.
jade_sign::DeviceReply to(void (Model::*step)(JadeResult, Effects&)) {
    // Captures the step but no model or session; the model comes in at the call, and the step
    // itself checks whether the session is still there.
    return [step](Model& model, Effects& effects, JadeResult result) {
        (model.*step)(std::move(result), effects);
    };
}

// R is deduced from the continuation alone, so the value may be a plain result, an error or
// anything else that R can be built from.
template <class R, class Value>
void reply_with(jade_sign::Reply<R>& reply, Model& model, Effects& effects, Value value) {
    reply(model, effects, R(std::move(value)));
}

// The device's answer to "get_receive_address": the address it derived itself, which must be
// the page's to the character.
void verify_reply(Model& model, JadeResult reply, Effects& effects) {
    // The work may have ended or been replaced since the request went out; the reply then has
    // nobody waiting for it.
    if (!model.jade_sign || disconnected(reply)) return;
    const auto* work = std::get_if<Work::VerifyAddress>(&model.jade_sign->work.kind);
    if (work == nullptr) return;
    if (!reply) {
        model.jade_sign_finish(
            refused_on_device(reply.error())
                ? texts::jade::error::address_declined()
                : texts::jade::error::verify_failed({.err = reply.error().what()}),
            effects);
        return;
    }
    const auto* shown = std::get_if<protocol::Response::ReceiveAddress>(&reply->kind);
    if (shown == nullptr) {
        model.jade_sign_finish(fmt::format("unexpected reply of the Jade: {}", reply->debug()),
                               effects);
        return;
    }
    if (shown->value == work->address) {
        model.jade_sign_close(jade_sign::Signed{jade_sign::Signed::Verified{}}, effects);
        return;
    }
    // The log gets both addresses, while the message to the user names the one the device made.
    VM_LOG_TO(kTarget, base::log::Level::Error, "the Jade made the address {}, the wallet has {}",
              shown->value, work->address);
    model.jade_sign_finish(texts::jade::error::address_mismatch({.address = shown->value}),
                           effects);
}

}  // namespace

namespace jade_sign {

// A value outside the enumerators falls through to the mainnet code below the switch.
velmarin_wallet::jade::protocol::JadeNetwork liquid_network(Network network) {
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

velmarin_wallet::jade::protocol::JadeNetwork bitcoin_network(Network network) {
    switch (network) {
        case Network::Mainnet:
            return protocol::JadeNetwork::Bitcoin;
        case Network::Testnet:
            return protocol::JadeNetwork::BitcoinTestnet;
        case Network::Regtest:
            return protocol::JadeNetwork::BitcoinRegtest;
    }
    return protocol::JadeNetwork::Bitcoin;
}

// Hands the outcome to whoever asked for the work. It consumes the work, so it is called on an
// rvalue and once. An error goes through as it is; a success must be of the kind that the work
// asked for.
void Work::answer(Model& model, Result result, Effects& effects) && {
    static const std::string kWrongKind = "unexpected signature";
    std::visit(base::Overloaded{
                   [&](Unlock& work) {
                       // Its success came with the unlock; nothing signed belongs to it.
                       reply_with(
                           work.reply, model, effects,
                           Done(std::unexpected(result ? kWrongKind : std::move(result.error()))));
                   },
                   [](Idle&) {},
                   [&](SignPset& work) {
                       // Starts as an error and is overwritten, so a success that carries, say, a
                       // PSBT instead of a PSET reaches the caller as "unexpected signature" and
                       // not as an empty result.
                       PsetResult out = std::unexpected(kWrongKind);
                       if (!result) {
                           out = std::unexpected(std::move(result.error()));
                       } else if (auto* pset = std::get_if<Signed::Pset>(&result->kind)) {
                           out = std::move(pset->pset);
                       }
                       reply_with(work.reply, model, effects, std::move(out));
                   },
                   [&](SignPsbt& work) {
                       PsbtResult out = std::unexpected(kWrongKind);
                       if (!result) {
                           out = std::unexpected(std::move(result.error()));
                       } else if (auto* psbt = std::get_if<Signed::Psbt>(&result->kind)) {
                           out = std::move(psbt->psbt);
                       }
                       reply_with(work.reply, model, effects, std::move(out));
                   },
                   [&](VerifyAddress& work) {
                       Done out = std::unexpected(kWrongKind);
                       if (!result) {
                           out = std::unexpected(std::move(result.error()));
                       } else if (std::holds_alternative<Signed::Verified>(result->kind)) {
                           // A default-made Done holds no error, which is its success.
                           out = {};
                       }
                       reply_with(work.reply, model, effects, std::move(out));
                   },
               },
               kind);
}

// An address check has its own text; the other kinds, a bare unlock included, share the one about
// signing.
std::string Work::cancelled() const {
    return std::holds_alternative<VerifyAddress>(kind) ? texts::jade::error::verify_cancelled()
                                                       : texts::jade::error::signing_cancelled();
}

// Bitcoin work, whether a PSBT or a Bitcoin address, asks for 1.0.36; Liquid work and a bare
// unlock get by with 1.0.34. The need therefore changes when the session takes on new work.
std::array<std::uint32_t, 3> Work::firmware_needed() const {
    const auto* verify = std::get_if<VerifyAddress>(&kind);
    const bool bitcoin =
        std::holds_alternative<SignPsbt>(kind) ||
        (verify != nullptr && std::holds_alternative<AddressTarget::Bitcoin>(verify->target.kind));
    return bitcoin ? std::array<std::uint32_t, 3>{1, 0, 36}
                   : std::array<std::uint32_t, 3>{1, 0, 34};
}

// Draws the session from its current step and hint. The address is passed on for a verification
// only, and a wallet that is no longer there leaves the name empty instead of failing.
ui::UiPage view(const Session& session, const Model& model) {
    const auto found = model.wallets.find(session.wallet_id);
    const auto* verify = std::get_if<Work::VerifyAddress>(&session.work.kind);
    return ui::page::JadeSign{
        found == model.wallets.end() ? std::string() : found->second.name(), session.hint,
        verify == nullptr ? std::nullopt : std::optional<std::string>(verify->address),
        session.step};
}

}  // namespace jade_sign

// Without a session, opens one and scans for devices. An idle session of the same wallet, left by
// an earlier Unlock, takes the work over together with its link. In other cases the new work is
// refused as busy and the running one goes on undisturbed.
void Model::jade_sign_open(WalletId wallet_id, Work work, Effects& effects) {
    if (!jade_sign) {
        const auto found = wallets.find(wallet_id);
        const auto* jade =
            found == wallets.end()
                ? nullptr
                : std::get_if<velmarin_wallet::wallet_file::JadeValue>(&found->second.signer);
        if (jade == nullptr) {
            // There is no session to close yet, so the work is answered directly.
            std::move(work).answer(*this, std::unexpected(std::string("the wallet has no Jade")),
                                   effects);
            return;
        }
        // The signer's record, the network and the AMP2 registration are copied, so the device
        // steps that follow need not look the wallet up again.
        jade_sign = jade_sign::Session{
            .wallet_id = wallet_id,
            .jade = *jade,
            .network = found->second.network,
            .multisig = amp2_multisig(found->second),
            .work = std::move(work),
        };
        effects.emplace_back(effect::ScanJade{});
        return;
    }
    if (jade_sign->wallet_id != wallet_id ||
        !std::holds_alternative<Work::Idle>(jade_sign->work.kind)) {
        std::move(work).answer(*this, std::unexpected(texts::jade::error::busy()), effects);
        return;
    }
    jade_sign->work = std::move(work);
    // Otherwise the unlock in progress brings the work on.
    if (!jade_sign->unlocked || !jade_sign->link) return;
    // The device passed the checks of the unlock only; the new work may need newer firmware.
    const auto needed = jade_sign->work.firmware_needed();
    // For example, a device with 1.0.34 passes when unlocked for Liquid work, but a PSBT that
    // follows needs 1.0.36 and ends here. Emulators are exempt, as in `jade_sign_version`.
    if (!velmarin_wallet::device::is_emulator(jade_sign->link->name) &&
        !jade::sign::firmware_at_least(jade_sign->firmware.value_or(""), needed)) {
        jade_sign_finish(
            texts::jade::error::firmware_too_old(
                {.version = jade_sign->firmware.value_or(""), .needed = version_text(needed)}),
            effects);
        return;
    }
    jade_sign_proceed(effects);
}

// Ends a session that was unlocked ahead of time and then not needed. While real work is running
// it does nothing; and since Idle has no continuation, the text below reaches just the log.
void Model::jade_release(WalletId wallet_id, Effects& effects) {
    if (jade_sign && jade_sign->wallet_id == wallet_id &&
        std::holds_alternative<Work::Idle>(jade_sign->work.kind)) {
        jade_sign_finish("nothing to sign", effects);
    }
}

void Model::jade_sign_ui(ui::UiJadeSign message, Effects& effects) {
    // Cancelling works at any step, even during the scan: `jade_sign_close` also drops a waiting
    // timer and an open call to the PIN server.
    if (message == ui::UiJadeSign::Cancel && jade_sign) {
        jade_sign_finish(jade_sign->work.cancelled(), effects);
    }
}

void Model::jade_sign_update(JadeInput input, Effects& effects) {
    // Input that arrives after the link is gone, such as late bytes from a closed device, is
    // dropped.
    if (!jade_sign || !jade_sign->link) return;
    jade::Effects out;
    jade_sign->link->jade.update(std::move(input), out);
    // The link finishes with the manager's effects before the first handler runs, so a handler may
    // close or replace the link.
    auto events = jade_sign->link->process(std::move(out), effects);
    jade_sign_events(std::move(events), effects);
}

void Model::jade_sign_scanned(const runtime::JadeDevicesResult& result, Effects& effects) {
    if (!jade_sign) return;
    // The flag is cleared for any result, so the next timer can scan again. A result that was not
    // awaited, or that comes when a link already exists, changes nothing else.
    const bool waited = std::exchange(jade_sign->scanning, false);
    if (!waited || jade_sign->link) return;
    if (!result) {
        jade_sign_rescan_later(texts::jade::hint::scan_failed({.err = result.error().what()}),
                               effects);
    } else if (result->empty()) {
        // Finding nothing is the normal wait for the user to plug the device in; passing no hint
        // also clears an older one.
        jade_sign_rescan_later(std::nullopt, effects);
    } else {
        // A lone device is tried whatever its id; if it holds another wallet, the comparison of
        // the root key finds out. With several, the id picks the right one before anybody has to
        // enter a PIN.
        jade_sign->check_device_id = result->size() > 1;
        jade_sign->devices.assign(result->begin(), result->end());
        jade_sign_try_next(std::nullopt, effects);
    }
}

void Model::jade_sign_rescan_later(std::optional<std::string> hint, Effects& effects) {
    if (!jade_sign) return;
    // Replaces a timer still waiting, so at most one rescan is due at a time.
    if (jade_sign->rescan_timer) timers.erase(*jade_sign->rescan_timer);
    const TimerId timer = send_timer(
        kRescanDelay,
        [](Model& m, Effects& e) {
            if (!m.jade_sign) return;
            // The timer has fired; its id must not be kept for a later erase.
            m.jade_sign->rescan_timer.reset();
            m.jade_sign->step = Step::Connect;
            // The old value of the flag tells whether a scan is still on its way, in which case a
            // second one is not requested.
            if (!std::exchange(m.jade_sign->scanning, true)) e.emplace_back(effect::ScanJade{});
        },
        effects);
    jade_sign->step = Step::Connect;
    jade_sign->hint = std::move(hint);
    jade_sign->rescan_timer = timer;
}

// Lets go of the current device and opens the next one of the scan. With two devices, a failure of
// the first leads straight to the second and its hint is not shown; a failure of the second
// empties the queue, and its hint stands on the page until the rescan.
void Model::jade_sign_try_next(std::optional<std::string> hint, Effects& effects) {
    if (!jade_sign) return;
    if (jade_sign->link) {
        std::move(*jade_sign->link).close(effects);
        jade_sign->link.reset();
    }
    // These facts belong to the device just left; kept, they would let new work skip the unlock of
    // the next one.
    jade_sign->unlocked = false;
    jade_sign->firmware.reset();
    if (jade_sign->devices.empty()) {
        jade_sign_rescan_later(std::move(hint), effects);
        return;
    }
    std::string name = std::move(jade_sign->devices.front());
    jade_sign->devices.pop_front();
    jade_sign->step = Step::Connecting;
    // Nothing is sent yet: the version request follows when the link reports Opened.
    jade_sign->link = jade_sign::Link::open(std::move(name), effects);
}

void Model::jade_sign_events(jade_link::LinkEvents<jade_sign::DeviceReply> events,
                             Effects& effects) {
    // The events of one link, which its manager may have reset already: once the session ends
    // or moves on from that device, the rest are stale.
    const std::string source = jade_sign && jade_sign->link ? jade_sign->link->name : "";
    for (auto& event : events) {
        if (!jade_sign || !jade_sign->link || jade_sign->link->name != source) return;
        std::visit(base::Overloaded{
                       [&](jade_link::link_event::Opened&) {
                           jade_sign_request(protocol::Request{protocol::Request::GetVersionInfo{}},
                                             to(&Model::jade_sign_version), effects);
                       },
                       [&](jade_link::link_event::Failed& failed) {
                           // The link is removed first, so `jade_sign_try_next` finds none to
                           // close; continuations still waiting in it go uncalled.
                           jade_sign->link.reset();
                           jade_sign_try_next(
                               texts::common::device_open_failed({.error = failed.text}), effects);
                       },
                       [&](jade_link::link_event::Closed& closed) {
                           VM_LOG_TO(kTarget, base::log::Level::Warn,
                                     "the Jade is disconnected while signing: {}", closed.text);
                           // The work itself stays, and so does what is known of the multisig's
                           // registration. What was bound to the connection goes: the link, the
                           // unlock, the firmware and a half-finished job, which is why signing
                           // begins again from its first request on reconnection.
                           auto& session = *jade_sign;
                           session.link.reset();
                           session.unlocked = false;
                           session.firmware.reset();
                           if (auto* pset = std::get_if<Work::SignPset>(&session.work.kind))
                               pset->job.reset();
                           if (auto* psbt = std::get_if<Work::SignPsbt>(&session.work.kind))
                               psbt->job.reset();
                           // The list comes from a scan made before the loss, so the devices are
                           // looked up anew.
                           session.devices.clear();
                           // An answer still on its way belongs to the PIN exchange that broke off
                           // and must not be relayed to a device connected later.
                           if (session.pinserver_request) {
                               http_requests.erase(*session.pinserver_request);
                               session.pinserver_request.reset();
                           }
                           jade_sign_rescan_later(texts::jade::hint::disconnected(), effects);
                       },
                       [&](jade_link::link_event::Response<jade_sign::DeviceReply>& response) {
                           // The continuation has already left the link's pending map, so it may
                           // send the next request or end the session from within this call. The
                           // check at the top of the loop then drops the events that remain.
                           response.then(*this, effects, std::move(response.result));
                       },
                   },
                   event);
    }
}

void Model::jade_sign_request(protocol::Request request, jade_sign::DeviceReply then,
                              Effects& effects) {
    // Without a link the continuation is called at once with a disconnection, so it is not lost
    // and the step takes its usual quiet way out.
    if (!jade_sign || !jade_sign->link) {
        then(*this, effects, std::unexpected(jade::Error{jade::error::Disconnected{}}));
        return;
    }
    auto events = jade_sign->link->request(std::move(request), std::move(then), effects);
    jade_sign_events(std::move(events), effects);
}

// First reply of a fresh link. A device that gives no usable answer is passed over for the next
// one, whereas old firmware, a missing setup or the wrong network ends the work with a message the
// user can act on.
void Model::jade_sign_version(JadeResult reply, Effects& effects) {
    if (!jade_sign || disconnected(reply)) return;
    if (!reply) {
        jade_sign_try_next(texts::jade::hint::device_info_failed({.err = reply.error().what()}),
                           effects);
        return;
    }
    const auto* info = std::get_if<protocol::Response::VersionInfo>(&reply->kind);
    if (info == nullptr) {
        jade_sign_try_next(fmt::format("unexpected reply of the device: {}", reply->debug()),
                           effects);
        return;
    }
    const protocol::VersionInfo& version = info->value;
    VM_LOG_TO(kTarget, base::log::Level::Info, "Jade {} ({}), state {}, networks {}",
              version.jade_version, version.efusemac.value_or("no id"),
              state_text(version.jade_state), networks_text(version.jade_networks));
    auto& session = *jade_sign;
    // Applies when the scan found more than one device. A device that reports no id counts as a
    // mismatch. The last mismatch ends the work instead of scanning again, since none of the
    // attached devices is the wallet's.
    if (session.check_device_id && version.efusemac != session.jade.device_id) {
        if (!session.devices.empty()) {
            jade_sign_try_next(std::nullopt, effects);
        } else {
            jade_sign_finish(texts::jade::error::no_matching_device({.id = session.jade.device_id}),
                             effects);
        }
        return;
    }
    const auto needed = session.work.firmware_needed();
    const bool emulator = session.link && velmarin_wallet::device::is_emulator(session.link->name);
    // Checked before the unlock, so the user does not enter a PIN for work that the device can't
    // do.
    if (!emulator && !jade::sign::firmware_at_least(version.jade_version, needed)) {
        jade_sign_finish(texts::jade::error::firmware_too_old(
                             {.version = version.jade_version, .needed = version_text(needed)}),
                         effects);
        return;
    }
    if (version.jade_state == protocol::JadeState::Uninit) {
        jade_sign_finish(texts::jade::error::uninitialized(), effects);
        return;
    }
    if (!serves(version.jade_networks, session.network)) {
        jade_sign_finish(texts::jade::error::wrong_network(), effects);
        return;
    }
    // Kept for `jade_sign_open`, which compares it again when an idle session gets new work.
    session.firmware = version.jade_version;
    session.step = Step::Unlock;
    session.hint.reset();
    // The unlock names the Liquid network even if the work is a PSBT; the Bitcoin one comes in
    // with the signing or address request. The device also gets the host's time, in whole seconds.
    jade_sign_request(protocol::Request{protocol::AuthUserParams{
                          jade_sign::liquid_network(session.network), epoch_seconds(wall_clock)}},
                      to(&Model::jade_sign_unlock), effects);
}

// Runs for the reply to the unlock request and again for the reply to each relayed PIN-server
// answer, until the device says whether it is unlocked.
void Model::jade_sign_unlock(JadeResult reply, Effects& effects) {
    if (!jade_sign) return;
    auto step = jade_link::unlock_step(std::move(reply), proxy);
    if (!step) {
        // After a disconnection the session is kept, and the unlock starts over with the next
        // link.
        if (!disconnected(step.error())) {
            jade_sign_finish(texts::jade::error::unlock_failed({.err = step.error().what()}),
                             effects);
        }
        return;
    }
    if (const auto* done = std::get_if<jade_link::unlock_step_result::Done>(&*step)) {
        if (!done->unlocked) {
            jade_sign_finish(texts::jade::error::unlock_declined(), effects);
            return;
        }
        // The empty path asks for the root key, which shows whether this device holds the wallet.
        jade_sign_request(protocol::Request{protocol::GetXpubParams{
                              jade_sign::liquid_network(jade_sign->network), {}}},
                          to(&Model::jade_sign_root_key), effects);
        return;
    }
    auto& http = std::get<jade_link::unlock_step_result::Http>(*step);
    // The id is kept while the call runs, so that a disconnection or the end of the session can
    // erase it.
    jade_sign->pinserver_request = send_http_request(
        std::move(http.request),
        [on_reply = std::move(http.on_reply)](Model& m, Effects& e, JsonResult answer) {
            if (!m.jade_sign) return;
            // The call is over, so there is nothing left to erase, whatever becomes of the answer.
            m.jade_sign->pinserver_request.reset();
            auto request = jade_link::pinserver_reply(on_reply, std::move(answer));
            if (!request) {
                m.jade_sign_finish(texts::common::pinserver_failed({.err = request.error()}), e);
                return;
            }
            // Closes the loop: the device's reply to the relayed answer goes through the same
            // unlock step.
            m.jade_sign_request(std::move(*request), to(&Model::jade_sign_unlock), e);
        },
        effects);
}

void Model::jade_sign_root_key(JadeResult reply, Effects& effects) {
    if (!jade_sign || disconnected(reply)) return;
    if (!reply) {
        jade_sign_finish(texts::jade::error::read_key({.err = reply.error().what()}), effects);
        return;
    }
    const auto* xpub = std::get_if<protocol::Response::Xpub>(&reply->kind);
    if (xpub == nullptr) {
        jade_sign_finish(fmt::format("unexpected reply of the Jade: {}", reply->debug()), effects);
        return;
    }
    // Only the key itself: depth, parent, child number and network depend on how it was read.
    const bitcoin::Xpub& stored = jade_sign->jade.xpub;
    // Public key and chain code together determine the keys derived without hardening, so a match
    // in both means the same wallet. A device unlocked with another seed or passphrase stops here,
    // before anything is signed.
    if (xpub->value.public_key() != stored.public_key() ||
        xpub->value.chain_code() != stored.chain_code()) {
        jade_sign_finish(texts::jade::error::wallet_mismatch(), effects);
        return;
    }
    // Set here alone, after the key has matched; `jade_sign_open` relies on it to run new work
    // without another unlock.
    jade_sign->unlocked = true;
    jade_sign_proceed(effects);
}

// Starts the work on an unlocked device, reached after the key check or when an idle session gets
// new work. Where the AMP2 multisig matters it is registered first, and `jade_sign_registered`
// then goes on to the work.
void Model::jade_sign_proceed(Effects& effects) {
    if (!jade_sign) return;
    auto& session = *jade_sign;
    const auto register_multisig = [&] {
        session.step = Step::Register;
        jade_sign_request(
            session.multisig->register_request(jade_sign::liquid_network(session.network)),
            to(&Model::jade_sign_registered), effects);
    };
    // At most one completed attempt in a session: success sets `registered`, and failure clears
    // `multisig`.
    const bool can_register = session.multisig && !session.registered;
    std::visit(base::Overloaded{
                   [&](Work::Idle&) { session.step = Step::Prepare; },
                   [&](Work::Unlock& work) {
                       // The continuation is moved out first, because the assignment of Idle
                       // destroys the Unlock that holds it. It is called last, with the session
                       // already idle, so that it can hand over the next work through
                       // `jade_sign_open` without being refused as busy.
                       auto reply = std::move(work.reply);
                       session.work.kind = Work::Idle{};
                       session.step = Step::Prepare;
                       reply_with(reply, *this, effects, jade_sign::Done{});
                   },
                   [&](Work::SignPset& work) {
                       // A PSET that doesn't concern the AMP2 account skips the registration and
                       // the extra step on the device.
                       if (can_register && session.multisig->pays(work.pset)) {
                           register_multisig();
                       } else {
                           jade_sign_start(effects);
                       }
                   },
                   [&](Work::SignPsbt&) { jade_sign_start(effects); },
                   [&](Work::VerifyAddress&) {
                       if (can_register && verifies_amp2(session.work)) {
                           register_multisig();
                       } else {
                           jade_verify_start(effects);
                       }
                   },
               },
               session.work.kind);
}

void Model::jade_sign_registered(JadeResult reply, Effects& effects) {
    if (!jade_sign || disconnected(reply)) return;
    const auto* registered =
        reply ? std::get_if<protocol::Response::RegisterMultisig>(&reply->kind) : nullptr;
    // A reply of the right kind that says false counts as a failure too.
    if (registered != nullptr && registered->value) {
        jade_sign->registered = true;
    } else {
        VM_LOG_TO(kTarget, base::log::Level::Warn,
                  "the AMP2 account is not registered on the Jade: {}",
                  reply ? reply->debug() : reply.error().debug());
        // The signing goes on without it; an AMP2 address then can't be shown.
        jade_sign->multisig.reset();
    }
    // Two kinds of work come through the registration, and each goes on with its own start.
    if (std::holds_alternative<Work::VerifyAddress>(jade_sign->work.kind)) {
        jade_verify_start(effects);
    } else {
        jade_sign_start(effects);
    }
}

// Builds the signing job and sends its first request. The job stays in the work between replies,
// and starting again after a disconnection replaces it with a new one. Idle, Unlock and
// VerifyAddress have nothing to sign and return.
void Model::jade_sign_start(Effects& effects) {
    if (!jade_sign) return;
    auto& session = *jade_sign;
    const bitcoin::Fingerprint fingerprint = session.jade.xpub.fingerprint();
    std::optional<protocol::Request> first;
    std::optional<std::string> error;
    if (auto* work = std::get_if<Work::SignPset>(&session.work.kind)) {
        // The multisig goes along only once the device has confirmed its registration; without it
        // the job is still made.
        auto made = jade::sign::Job::with(
            jade_sign::liquid_network(session.network), work->pset, fingerprint,
            jade::sign::JobDetails{work->asset_info, work->input_secrets, work->output_secrets,
                                   session.registered ? session.multisig : std::nullopt,
                                   work->swap});
        if (made) {
            work->job = std::move(made->first);
            first = std::move(made->second);
        } else {
            error = made.error().what();
        }
    } else if (auto* work = std::get_if<Work::SignPsbt>(&session.work.kind)) {
        auto made = jade::sign_btc::Job::create(jade_sign::bitcoin_network(session.network),
                                                work->psbt, fingerprint);
        if (made) {
            work->job = std::move(made->first);
            first = std::move(made->second);
        } else {
            error = made.error().what();
        }
    } else {
        return;
    }
    // The error was set aside in the branches above, because finishing the session destroys the
    // work they refer to.
    if (error) {
        jade_sign_finish(std::move(*error), effects);
        return;
    }
    session.step = Step::Confirm;
    jade_sign_request(std::move(*first), to(&Model::jade_sign_step), effects);
}

// Feeds one device reply to the job of the current work. A PSET job answers with a further
// request, which leads back here, or with the signed PSET; a PSBT job gives its signed result from
// a single reply.
void Model::jade_sign_step(JadeResult reply, Effects& effects) {
    if (!jade_sign || disconnected(reply)) return;
    auto* pset = std::get_if<Work::SignPset>(&jade_sign->work.kind);
    auto* psbt = std::get_if<Work::SignPsbt>(&jade_sign->work.kind);
    // A job discarded by a disconnection starts again from its first request.
    if (!(pset != nullptr && pset->job) && !(psbt != nullptr && psbt->job)) return;
    // A refusal or a device error ends the whole signing; no request is repeated.
    if (!reply) {
        jade_sign_finish(refused_on_device(reply.error())
                             ? texts::jade::error::tx_declined()
                             : texts::jade::error::signing_failed({.err = reply.error().what()}),
                         effects);
        return;
    }
    if (pset != nullptr) {
        auto next = pset->job->reply(std::move(*reply));
        if (!next) {
            jade_sign_finish(texts::jade::error::signing_failed({.err = next.error().what()}),
                             effects);
        } else if (auto* done = std::get_if<jade::sign::step::Done>(&*next)) {
            jade_sign_close(jade_sign::Signed{jade_sign::Signed::Pset{std::move(done->pset)}},
                            effects);
        } else {
            // The job stays where it is, ready for the reply to this request.
            jade_sign_request(std::move(std::get<jade::sign::step::Send>(*next).request),
                              to(&Model::jade_sign_step), effects);
        }
        return;
    }
    auto signed_psbt = psbt->job->reply(std::move(*reply));
    if (!signed_psbt) {
        jade_sign_finish(texts::jade::error::signing_failed({.err = signed_psbt.error().what()}),
                         effects);
        return;
    }
    jade_sign_close(jade_sign::Signed{jade_sign::Signed::Psbt{std::move(*signed_psbt)}}, effects);
}

void Model::jade_sign_finish(std::string error, Effects& effects) {
    jade_sign_close(std::unexpected(std::move(error)), effects);
}

// The one way out of a session, for success and failure alike; without a session it does nothing,
// so the work is not answered twice.
void Model::jade_sign_close(jade_sign::Result result, Effects& effects) {
    if (!jade_sign) return;
    // The session is moved out and the model's slot emptied before the answer goes out, because
    // the continuation may open the next session at once. The link, timer and PIN-server call are
    // also dropped first, so nothing of the old session can reach a new one.
    jade_sign::Session session = std::move(*jade_sign);
    jade_sign.reset();
    if (!result) {
        // Cancelled work and a released idle session are logged here as well, as they end with an
        // error text too.
        VM_LOG_TO(kTarget, base::log::Level::Warn, "signing with Jade failed: {}", result.error());
    }
    if (session.link) std::move(*session.link).close(effects);
    if (session.rescan_timer) timers.erase(*session.rescan_timer);
    if (session.pinserver_request) http_requests.erase(*session.pinserver_request);
    std::move(session.work).answer(*this, std::move(result), effects);
}

// Starts the comparison of a shown address with the one the device derives. The outcome goes to
// the address page through its request id.
void Model::jade_verify_address(WalletId wallet_id, get_address::AnyAccount account,
                                std::uint32_t index, std::string address,
                                get_address::RequestId request, Effects& effects) {
    jade_sign::Reply<jade_sign::Done> reply = [request](Model& m, Effects&,
                                                        jade_sign::Done result) {
        // The page is looked up when the answer comes, since it may have been closed in the
        // meantime; the id goes with the result to tell which request it belongs to.
        if (m.get_address) m.get_address->verified(request, result);
    };
    // The device derives a Liquid address from the account's descriptor, which the wallet must
    // hold; a Bitcoin address needs nothing of the wallet: the comparison decides.
    const auto* liquid = std::get_if<velmarin_wallet::account::Account>(&account);
    const wallet::AccountData* data = nullptr;
    if (const auto found = wallets.find(wallet_id); liquid != nullptr && found != wallets.end()) {
        const auto held = found->second.accounts.find(*liquid);
        if (held != found->second.accounts.end()) data = &held->second;
    }
    // Answered before a session is opened, so no device is searched for when the descriptor is
    // missing.
    if (liquid != nullptr && data == nullptr) {
        reply(*this, effects, std::unexpected(texts::common::account_not_ready()));
        return;
    }
    using Target = jade_sign::AddressTarget;
    // The target takes its own copy of what the request needs, as the wallet's account may change
    // while the user connects the device.
    Target target =
        liquid != nullptr
            ? Target{Target::Liquid{data->descriptor,
                                    *liquid == velmarin_wallet::account::Account::Amp2, index}}
            : Target{
                  Target::Bitcoin{std::get<velmarin_wallet::account::BtcAccount>(account), index}};
    jade_sign_open(
        wallet_id,
        Work{Work::VerifyAddress{std::move(address), std::move(target), std::move(reply)}},
        effects);
}

// Sends the address request, either straight from `jade_sign_proceed` or after the registration.
// It stores no progress, so after a disconnection it can simply run again.
void Model::jade_verify_start(Effects& effects) {
    if (!jade_sign) return;
    auto& session = *jade_sign;
    const auto* work = std::get_if<Work::VerifyAddress>(&session.work.kind);
    if (work == nullptr) return;
    const auto* liquid = std::get_if<jade_sign::AddressTarget::Liquid>(&work->target.kind);
    // Without its registration the device cannot derive the account's addresses.
    if (liquid != nullptr && liquid->amp2 && !session.multisig) {
        jade_sign_finish(texts::jade::error::amp2_not_registered(), effects);
        return;
    }
    // Called on the spot, so that the Liquid and the Bitcoin request, which may both fail, end in
    // one result with one check.
    auto request = [&]() -> std::expected<protocol::Request, jade::receive::Error> {
        if (liquid != nullptr) {
            return jade::receive::liquid_request(jade_sign::liquid_network(session.network),
                                                 liquid->descriptor, liquid->index,
                                                 liquid->amp2 ? session.multisig : std::nullopt);
        }
        const auto& bitcoin = std::get<jade_sign::AddressTarget::Bitcoin>(work->target.kind);
        // The flag after the network is true for Testnet and Regtest alike.
        return jade::receive::bitcoin_request(
            jade_sign::bitcoin_network(session.network),
            session.network != velmarin_wallet::network::Network::Mainnet, bitcoin.account,
            bitcoin.index);
    }();
    if (!request) {
        jade_sign_finish(request.error().what(), effects);
        return;
    }
    session.step = Step::Compare;
    // A lambda instead of `to`, which takes members of Model, while `verify_reply` is a free
    // function.
    jade_sign_request(
        std::move(*request),
        [](Model& m, Effects& e, JadeResult reply) { verify_reply(m, std::move(reply), e); },
        effects);
}

}  // namespace velmarin_desktop::model
