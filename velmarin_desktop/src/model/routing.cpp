// The glue between each wallet's trading-server and AMP0 sessions and the rest of the model.
#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/log.h"
#include "platform/base/src/overloaded.h"
#include "velmarin_desktop/src/model/model.h"

namespace velmarin_desktop::model {

namespace {

constexpr std::string_view kTarget = "velmarin_desktop::model";
// Also the answer when the wallet itself is not found: both AMP0 request paths below test the two
// cases together.
constexpr std::string_view kNoAmp0 = "the wallet has no AMP0 account";
namespace server = velmarin_wallet::server;
namespace amp0 = velmarin_wallet::amp0;
namespace zorv = velmarin_wallet::zorv_mng;

// Null when no wallet has this id. Timers and answers carry only the id and look the wallet up
// again when they run, so callers have to expect null.
wallet::Wallet* find(Wallets& wallets, WalletId id) {
    const auto found = wallets.find(id);
    return found == wallets.end() ? nullptr : &found->second;
}

// Keeps the timer's continuation under its id, replacing (and dropping) one already there.
void start_session_timer(Model& model, TimerId timer, velmarin_wallet::timer_mng::Duration duration,
                         Continuation<> then, Effects& effects) {
    model.timers.insert_or_assign(timer, std::move(then));
    effects.push_back(effect::Timer{timer, duration});
}

}  // namespace

// Feeds one input to the wallet's trading-server session and turns what the session asks for into
// model effects. Input for a wallet that is not found, such as a late timer, is dropped.
void Model::server_update(WalletId wallet_id, server::Input input, Effects& effects) {
    wallet::Wallet* wallet = find(wallets, wallet_id);
    if (wallet == nullptr) return;
    // The session fills a list of its own, handled only after `update` has returned. A
    // continuation run from that list may thus send a new request to the same session without
    // re-entering a running `update`.
    server::Effects out;
    wallet->server.update(std::move(input), out);
    process_server_effects(wallet_id, std::move(out), effects);
}

// Handles the items in the order the session gave them. Socket commands and timers are passed on
// as model effects; events are handled on the spot, so effects they cause land between those of
// the items before and after.
void Model::process_server_effects(WalletId wallet_id, server::Effects server_effects,
                                   Effects& effects) {
    for (auto& item : server_effects) {
        std::visit(
            base::Overloaded{
                [&](server::effect::Ws& ws) {
                    // Each connection attempt has a new id: the wallet's events follow the latest.
                    if (std::holds_alternative<velmarin_wallet::ws_mng::Connect>(ws.command)) {
                        // Looked up per item, not once before the loop: a continuation run for an
                        // earlier item gets the whole model and may change the wallets.
                        if (wallet::Wallet* wallet = find(wallets, wallet_id))
                            wallet->server_ws = ws.ws;
                    }
                    effects.push_back(effect::Ws{ws.ws, std::move(ws.command)});
                },
                [&](server::effect::StartTimer& timer) {
                    start_session_timer(
                        *this, timer.timer, timer.duration,
                        [wallet_id, id = timer.timer](Model& m, Effects& e) {
                            m.server_update(wallet_id, server::input::Timer{id}, e);
                        },
                        effects);
                },
                [&](server::effect::Event& event) {
                    if (auto* response = std::get_if<server::event::Response>(&event.event)) {
                        // Extracting takes the entry out of the map before its continuation runs,
                        // so each request is answered at most once and the continuation may add
                        // requests of its own. A second response with the same id ends in the
                        // warning below.
                        auto node = server_requests.extract(response->req_id);
                        if (node.empty()) {
                            VM_LOG_TO(kTarget, base::log::Level::Warn,
                                      "response of an unknown server request {}",
                                      server::debug_text(response->req_id));
                            // Leaves only the handler of this item; the loop goes on with the next
                            // one.
                            return;
                        }
                        node.mapped()(*this, effects, std::move(*response->result));
                        return;
                    }
                    wallet::on_server_event(*this, wallet_id, std::move(event.event), effects);
                },
            },
            item);
    }
}

// The answer reaches `then` in one of two ways: at once, before this returns, with NotConnected
// when the wallet is not found; otherwise when process_server_effects meets the Response with this
// request's id.
void Model::send_server_request(WalletId wallet_id, velmarin_api::Request request,
                                Continuation<server::Result> then, Effects& effects) {
    wallet::Wallet* wallet = find(wallets, wallet_id);
    if (wallet == nullptr) {
        then(*this, effects, server::Error{server::error::NotConnected{}});
        return;
    }
    // One counter serves the sessions of all wallets, because their requests share the map
    // `server_requests`. With the counter at 7, this request gets 8 whichever wallet sends it.
    const server::ReqId id{++next_server_id};
    // Has to be stored before the effects are processed below: a Response already among them would
    // otherwise count as unknown and `then` would not run.
    server_requests.insert_or_assign(id, std::move(then));
    server::Effects out;
    wallet->server.request(id, std::move(request), out);
    process_server_effects(wallet_id, std::move(out), effects);
}

// The AMP0 counterpart of server_update; input is also dropped when the wallet is open but has no
// AMP0 account.
void Model::amp0_update(WalletId wallet_id, amp0::Input input, Effects& effects) {
    wallet::Wallet* wallet = find(wallets, wallet_id);
    if (wallet == nullptr || !wallet->amp0) return;
    amp0::Effects out;
    wallet->amp0->client.update(std::move(input), out);
    process_amp0_effects(wallet_id, std::move(out), effects);
}

// Works like process_server_effects, except that it matches no answers to requests: every event,
// address answers included, goes to wallet::on_amp0_event.
void Model::process_amp0_effects(WalletId wallet_id, amp0::Effects amp0_effects, Effects& effects) {
    for (auto& item : amp0_effects) {
        std::visit(
            base::Overloaded{
                [&](amp0::effect::Ws& ws) {
                    if (std::holds_alternative<velmarin_wallet::ws_mng::Connect>(ws.command)) {
                        if (wallet::Wallet* wallet = find(wallets, wallet_id)) {
                            wallet->amp0_ws = ws.ws;
                        }
                    }
                    effects.push_back(effect::Ws{ws.ws, std::move(ws.command)});
                },
                [&](amp0::effect::StartTimer& timer) {
                    start_session_timer(
                        *this, timer.timer, timer.duration,
                        [wallet_id, id = timer.timer](Model& m, Effects& e) {
                            m.amp0_update(wallet_id, amp0::input::Timer{id}, e);
                        },
                        effects);
                },
                [&](amp0::effect::SignerRequest& request) {
                    // The wallets' AMP0 sessions log in watch-only: they hold no keys.
                    VM_LOG_TO(kTarget, base::log::Level::Error,
                              "unexpected signer request of a watch-only AMP0 session: {}",
                              amp0::debug_text(amp0::Effect{std::move(request)}));
                },
                [&](amp0::effect::Event& event) {
                    wallet::on_amp0_event(*this, wallet_id, std::move(event.event), effects);
                },
            },
            item);
    }
}

// A returned text means that nothing was sent and `then` was dropped without running, so the
// caller must report the failure itself. This differs from send_server_request, which reports a
// missing wallet through `then`.
std::optional<std::string> Model::send_amp0_address_request(WalletId wallet_id,
                                                            Continuation<amp0::Event> then,
                                                            Effects& effects) {
    wallet::Wallet* wallet = find(wallets, wallet_id);
    if (wallet == nullptr || !wallet->amp0) return std::string(kNoAmp0);
    const amp0::ReqId id{++next_amp0_address_id};
    amp0_address_requests.insert_or_assign(id, std::move(then));
    amp0::Effects out;
    wallet->amp0->client.request_address(id, out);
    process_amp0_effects(wallet_id, std::move(out), effects);
    // Says only that the session was given the request, not that an address has come.
    return std::nullopt;
}

// Collects `count` change addresses one at a time, calling itself with one less after each answer,
// and sends the CreateTx request at zero. With a count of 2 it asks, appends a pointer, asks
// again, appends the second, and then creates the transaction.
void Model::amp0_change_addresses(WalletId wallet_id, zorv::CreateTxRequest request,
                                  std::uint32_t count, LiquidTxCallback then, Effects& effects) {
    if (count == 0) {
        // Every path to the transaction ends in this branch, with or without AMP0 addresses, so
        // the proxy is filled in once, as it is set when the request goes out.
        if (request.payjoin) request.payjoin->proxy = proxy;
        send_zorv_request(
            zorv::request::CreateTx{std::make_unique<zorv::CreateTxRequest>(std::move(request))},
            [wallet_id, then = std::move(then)](Model& m, Effects& e, zorv::Result result) mutable {
                m.liquid_tx_created(wallet_id, std::move(result), std::move(then), e);
            },
            effects);
        return;
    }
    // Tested before `request` and `then` are moved into the shared state, while `then` can still
    // be called directly.
    const wallet::Wallet* wallet = find(wallets, wallet_id);
    if (wallet == nullptr || !wallet->amp0) {
        then(*this, effects, std::unexpected(std::string(kNoAmp0)));
        return;
    }
    // The continuation is shared with the error branch below, which cannot know whether the
    // request was sent: only one of the two ever runs it.
    auto state = std::make_shared<std::pair<zorv::CreateTxRequest, LiquidTxCallback>>(
        std::move(request), std::move(then));
    auto error = send_amp0_address_request(
        wallet_id,
        [wallet_id, count, state](Model& m, Effects& e, amp0::Event event) {
            auto& [request, then] = *state;
            auto* address = std::get_if<amp0::event::Address>(&event);
            if (address == nullptr) return;
            // One failed address ends the whole chain: the request is dropped together with the
            // pointers gathered so far.
            if (!address->result) {
                then(m, e,
                     std::unexpected(texts::model::error::amp0_address_request(
                         {.err = address->result.error().what()})));
                return;
            }
            if (request.amp0) request.amp0->pointers.push_back(address->result->pointer);
            // `count` is at least 1 here, since zero returned at the top, so the subtraction can't
            // wrap.
            m.amp0_change_addresses(wallet_id, std::move(request), count - 1, std::move(then), e);
        },
        effects);
    // An error means that the continuation was dropped unrun, so the callback in `state` has not
    // been moved away.
    if (error) state->second(*this, effects, std::unexpected(std::move(*error)));
}

}  // namespace velmarin_desktop::model
