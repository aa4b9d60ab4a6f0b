// The wizard's AMP0 step: its own client logs in with the new wallet's keys (the phrase in
// software, or the Jade), which sets the account up on the service with a watch-only login; the
// account's descriptor and that login go into the wallet before the save dialog opens.
#include <fmt/format.h>

#include <utility>

#include "platform/base/src/hex.h"
#include "platform/base/src/log.h"
#include "platform/base/src/overloaded.h"
#include "platform/codec/src/base64.h"
#include "platform/secp/src/ecdsa.h"
#include "velmarin_desktop/src/model/add_wallet.h"
#include "velmarin_wallet/src/amp0/login_message.h"

namespace velmarin_desktop::model::add_wallet {

namespace {

namespace amp0 = velmarin_wallet::amp0;
namespace jade = velmarin_wallet::jade;
namespace protocol = velmarin_wallet::jade::protocol;
using base::log::Level;

constexpr std::string_view kTarget = "velmarin_desktop::model::add_wallet";

// Turns the Jade's reply into the answer the AMP0 client waits for. A device error or a reply of
// another kind travels inside the answer as its unexpected value, so the client always gets an
// answer and decides itself how the login goes on.
amp0::SignerResponse account_xpub_answer(jade_link::JadeResult result) {
    using Answer = amp0::signer_response::AccountXpub;
    if (!result) return Answer{std::unexpected(result.error().what())};
    if (auto* xpub = std::get_if<protocol::Response::Xpub>(&result->kind)) {
        return Answer{std::move(xpub->value)};
    }
    return Answer{std::unexpected("unexpected reply: " + result->debug())};
}

// Works like account_xpub_answer, but the reply is nested: a SignMessage reply can hold something
// other than a signature, so both levels are checked before login_signature converts the text. A
// failed conversion also reaches the client as the answer's error.
amp0::SignerResponse challenge_answer(jade_link::JadeResult result) {
    using Answer = amp0::signer_response::SignChallenge;
    if (!result) return Answer{std::unexpected(result.error().what())};
    const auto* reply = std::get_if<protocol::Response::SignMessage>(&result->kind);
    const auto* signature =
        reply == nullptr ? nullptr
                         : std::get_if<protocol::sign_message_result::Signature>(&reply->value);
    if (signature == nullptr)
        return Answer{std::unexpected("unexpected reply: " + result->debug())};
    return Answer{login_signature(signature->signature)};
}

}  // namespace

// Converts the device's base64 signature to the DER hex used as the login answer. The decoded
// bytes may be a compact signature of 64 bytes, or 65 with one extra byte in front; any other size
// is an error with the size in its text.
std::expected<std::string, std::string> login_signature(std::string_view base64) {
    auto bytes = codec::base64_decode(base64);
    if (!bytes) return std::unexpected("invalid signature encoding: " + bytes.error().what());
    // Only a view into bytes, so bytes must stay alive and unchanged until the signature is
    // parsed.
    base::ByteSpan compact(*bytes);
    if (compact.size() == 65) {
        // Drops the leading byte: 65 bytes become the 64 that parse_compact is given.
        compact = compact.subspan(1);
    } else if (compact.size() != 64) {
        return std::unexpected(fmt::format("unexpected signature size {}", compact.size()));
    }
    auto parsed = secp::EcdsaSignature::parse_compact(compact);
    if (!parsed) return std::unexpected("invalid signature: " + parsed.error().what());
    return base::to_hex(parsed->serialize_der());
}

void Model::start_amp0_setup(NewWallet wallet, amp0::SignerData data, Amp0Signer signer,
                             Origin origin, Effects& effects) {
    // Derived before data is moved into the client below. The client gets a clone, because the
    // step keeps the username and password for the wallet that amp0_logged_in completes.
    auto credentials = amp0::watch_only_credentials::from_blinding_key(data.master_blinding_key);
    auto client = std::make_unique<amp0::Amp0>(amp0::Params{
        amp0::login::Full{credentials.clone(), std::move(data)}, proxy, wallet.network});
    amp0::Effects first;
    // The first effects are collected here and handled only after state holds the step: a signer
    // request or an event among them looks the step up through state and would be dropped without
    // it.
    client->start(first);
    state =
        state::Amp0{Amp0Step{.amp0 = std::move(client),
                             .username = base::Secret<std::string>(std::move(credentials.username)),
                             .password = std::move(credentials.password),
                             .wallet = std::move(wallet),
                             .error = std::nullopt,
                             .signer = std::move(signer),
                             .origin = std::move(origin)}};
    process_amp0_effects(std::move(first), effects);
}

// Feeds one input to the client and carries out what it asks for. Handling the effects can end the
// step (amp0_logged_in replaces state), so step must not be used after process_amp0_effects.
void Model::amp0_update(amp0::Input input, Effects& effects) {
    auto* step = std::get_if<state::Amp0>(&state);
    if (step == nullptr || !step->step.amp0) return;
    amp0::Effects out;
    step->step.amp0->update(std::move(input), out);
    process_amp0_effects(std::move(out), effects);
}

void Model::stop_amp0(Effects& effects) {
    auto* step = std::get_if<state::Amp0>(&state);
    if (step == nullptr || !step->step.amp0) return;
    amp0::Effects last;
    step->step.amp0->stop(last);
    process_amp0_effects(std::move(last), effects);
    // Cleared after the last effects are processed, since a Connect command among them would set
    // it again.
    amp0_ws.reset();
}

// Carries out the client's effects in their order, passing socket and timer work on to the
// wizard's own effects. It can nest: a signer request answered at once calls amp0_update, which
// comes back here with a new list. The list is owned by value, so the loop stays valid even when a
// handler replaces state.
void Model::process_amp0_effects(amp0::Effects amp0_effects, Effects& effects) {
    for (auto& item : amp0_effects) {
        std::visit(
            base::Overloaded{
                [&](amp0::effect::Ws& ws) {
                    // The command is checked before it is moved into the effect below. Only a
                    // Connect records the socket's id; other commands leave amp0_ws as it is.
                    if (std::holds_alternative<velmarin_wallet::ws_mng::Connect>(ws.command)) {
                        amp0_ws = ws.ws;
                    }
                    effects.push_back(effect::Ws{ws.ws, std::move(ws.command)});
                },
                [&](amp0::effect::StartTimer& timer) {
                    effects.push_back(effect::Timer{timer.timer, timer.duration});
                },
                [&](amp0::effect::SignerRequest& request) {
                    amp0_signer_request(std::move(request.request), effects);
                },
                [&](amp0::effect::Event& event) {
                    std::visit(base::Overloaded{
                                   [&](amp0::event::LoggedIn& logged) {
                                       amp0_logged_in(std::move(logged), effects);
                                   },
                                   [&](amp0::event::Disconnected& lost) {
                                       VM_LOG_TO(kTarget, Level::Warn, "AMP0 setup failed: {}",
                                                 lost.error);
                                       // The wizard stays on the AMP0 step and keeps the error
                                       // there. The text is logged first because it is moved away
                                       // here.
                                       if (auto* step = std::get_if<state::Amp0>(&state)) {
                                           step->step.error = std::move(lost.error);
                                       }
                                   },
                                   [](auto&) {},
                               },
                               event.event);
                },
            },
            item);
    }
}

// Answers the client's question with the step's signer. The software signer replies within this
// call; the Jade's answer comes back through a jade_request continuation, possibly much later, and
// then enters amp0_update the same way.
void Model::amp0_signer_request(amp0::SignerRequest request, Effects& effects) {
    auto* step = std::get_if<state::Amp0>(&state);
    if (step == nullptr) return;
    if (auto* software = std::get_if<amp0_signer::Software>(&step->step.signer)) {
        auto answer = software->signer->respond(std::move(request));
        amp0_update(amp0::input::Signer{std::move(answer)}, effects);
        return;
    }
    const auto network = std::get<amp0_signer::Jade>(step->step.signer).network;
    // Captures nothing, so the continuations can copy it and outlive this call; the model and the
    // effects are passed in when the reply arrives.
    const auto feed = [](Model& m, amp0::SignerResponse answer, Effects& e) {
        m.amp0_update(amp0::input::Signer{std::move(answer)}, e);
    };
    std::visit(
        base::Overloaded{
            [&](amp0::signer_request::AccountXpub& asked) {
                constexpr std::uint32_t kHardened = bitcoin::ChildNumber::kHardenedBit;
                // The pointer must leave the hardened bit free, because that bit is added below.
                // Without the check, pointers 1 and 0x80000001 would both become index 0x80000001
                // and name the same key.
                if ((asked.pointer & kHardened) != 0) {
                    feed(*this,
                         amp0::signer_response::AccountXpub{std::unexpected(
                             fmt::format("subaccount pointer {} is out of range", asked.pointer))},
                         effects);
                    return;
                }
                protocol::GetXpubParams params{
                    network,
                    {kHardened | amp0::sw_signer::kSubaccountPurpose, kHardened | asked.pointer}};
                jade_request(
                    std::move(params),
                    [feed](Model& m, jade_link::JadeResult r, Effects& e) {
                        feed(m, account_xpub_answer(std::move(r)), e);
                    },
                    effects);
            },
            [&](amp0::signer_request::SignChallenge& asked) {
                protocol::SignMessageParams params{amp0::login_message(asked.challenge),
                                                   {amp0::sw_signer::kLoginKeyIndex},
                                                   std::nullopt};
                jade_request(
                    std::move(params),
                    [feed](Model& m, jade_link::JadeResult r, Effects& e) {
                        feed(m, challenge_answer(std::move(r)), e);
                    },
                    effects);
            },
        },
        request);
}

// Finishes the login: takes the step out of state, stops the client, puts the descriptor and the
// watch-only login into the wallet and goes on to saving. The client dies with the local step when
// this returns, so callers further up must not hold on to it.
void Model::amp0_logged_in(amp0::event::LoggedIn event, Effects& effects) {
    auto* current = std::get_if<state::Amp0>(&state);
    if (current == nullptr) return;
    VM_LOG_TO(kTarget, Level::Info, "AMP0 account {}, subaccount {}", event.amp_id,
              event.subaccount);
    Amp0Step step = std::move(current->step);
    // State leaves the AMP0 step before the client is stopped, so a signer request, a disconnect
    // or another login among the last effects finds no step and does nothing.
    state = state::Choose{};
    if (step.amp0) {
        amp0::Effects last;
        step.amp0->stop(last);
        process_amp0_effects(std::move(last), effects);
    }
    amp0_ws.reset();
    // Replaces an AMP0 entry if the wallet already has one.
    step.wallet.accounts.insert_or_assign(velmarin_wallet::account::Account::Amp0,
                                          std::move(event.descriptor));
    step.wallet.amp0 = velmarin_wallet::wallet_file::Amp0Account{
        std::move(event.amp_id), std::move(step.username.expose_mut()), std::move(step.password),
        event.subaccount};
    go_save(std::move(step.wallet), std::move(step.origin), effects);
}

}  // namespace velmarin_desktop::model::add_wallet
