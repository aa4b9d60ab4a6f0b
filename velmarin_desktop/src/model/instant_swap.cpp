// The application model's side of the instant swap: the events of a wallet that reach its two
// instances, the execution of their outcomes, the market requests, the acceptance from the keys
// to taker_sign, and the order form's pause while the popup of its wallet is open. Every
// continuation carries the instance and its wallet and finds the instance again when it runs; an
// answer for an instance that is gone, or now belongs to another wallet, is dropped.
#include <utility>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/assert.h"
#include "platform/base/src/log.h"
#include "platform/base/src/overloaded.h"
#include "platform/elements/src/pset.h"
#include "velmarin_desktop/src/model/instant_swap/model.h"
#include "velmarin_desktop/src/model/model.h"
#include "velmarin_wallet/src/wallet_file.h"

namespace velmarin_desktop::model {

namespace {

constexpr std::string_view kTarget = "velmarin_desktop::model";
using base::log::Level;
namespace swap = instant_swap;
namespace mkt = velmarin_api::mkt;
namespace server = velmarin_wallet::server;
namespace zorv = velmarin_wallet::zorv_mng;
constexpr std::chrono::seconds kRetryDelay{1};
// One ReviewTimer outcome gives one tick; the next comes only if handling that tick yields another
// such outcome.
constexpr std::chrono::seconds kReviewTick{1};

// The instance of `which` when it belongs to `wallet`.
swap::Model* instance_of(Model& model, swap::Which which, WalletId wallet) {
    // The pointer is good until the instances next change, so a caller must not use it after
    // processing outcomes, which may close the popup.
    swap::Model* found = model.swap_model(which);
    return found && found->wallet_id == wallet ? found : nullptr;
}

constexpr swap::Which kBoth[] = {swap::Which::Popup, swap::Which::OrderForm};

bool is_accepting(const swap::Model& swap) {
    return std::holds_alternative<swap::accept_state::Accepting>(swap.accept);
}

// The get_quote answer as quote_received takes it.
swap::QuoteResult quote_of(MarketResult result) {
    // Failures and answers of another kind both become an error text, so the instance has just two
    // cases to handle: a quote or a text.
    if (!result) return std::unexpected(std::move(result.error()));
    auto* answer = std::get_if<mkt::GetQuoteResponse>(&*result);
    if (answer == nullptr) return std::unexpected(std::string("unexpected server response"));
    return std::move(*answer);
}

}  // namespace

void Model::instant_swap_quote(WalletId wallet, const mkt::QuoteNotif& notif, Effects& effects) {
    for (const auto which : kBoth) {
        // Looked up anew in each round, because processing the popup's outcomes can close it and
        // restart the order form.
        if (auto* swap = instance_of(*this, which, wallet)) {
            process_instant_swap(which, swap->on_quote(wallets, notif, elapsed), effects);
        }
    }
}

void Model::instant_swap_markets_changed(WalletId wallet, Effects& effects) {
    const auto found = wallets.find(wallet);
    // The wallet's entry is needed for the popup's assets below, so an event for a wallet that is
    // gone ends here.
    if (found == wallets.end()) return;
    for (const auto which : kBoth) {
        if (auto* swap = instance_of(*this, which, wallet)) {
            if (which == swap::Which::Popup) swap->ensure_assets(found->second);
            process_instant_swap(which, swap->restart(wallets), effects);
        }
    }
}

void Model::instant_swap_server_connected(WalletId wallet, Effects& effects) {
    for (const auto which : kBoth) {
        if (auto* swap = instance_of(*this, which, wallet)) {
            process_instant_swap(which, swap->server_connected(wallets), effects);
        }
    }
}

// Carries out an instance's outcomes in their order and then settles whether the wallet's Jade is
// still needed. Most requests and timers lead back here: their continuation hands the answer to
// the instance and processes the outcomes it returns. An empty list has a use as well, since it
// still runs that last step.
void Model::process_instant_swap(swap::Which which, swap::Outcomes outcomes, Effects& effects) {
    // What was there when the processing began decides, whatever the outcomes change.
    const swap::Model* at_start = swap_model(which);
    // Both values are copied out now because a Close below destroys the popup, after which
    // `at_start` would point at nothing.
    const bool existed = at_start != nullptr;
    const WalletId wallet = existed ? at_start->wallet_id : WalletId{};

    for (auto& item : outcomes) {
        std::visit(
            base::Overloaded{
                [&](swap::outcome::Close&) {
                    // The order form lives inside `markets` and stays there; the popup is the one
                    // instance a Close removes.
                    if (which == swap::Which::OrderForm) return;
                    instant_swap.reset();
                    if (!existed || !markets) return;
                    auto& form = markets->order;
                    // The form resumes only when it belongs to the popup's wallet and was paused;
                    // a form of another wallet keeps running undisturbed.
                    if (form.wallet_id != wallet || !form.paused) return;
                    form.paused = false;
                    // The nested call is for the order form, whose own Close does nothing, so
                    // closing cannot go round in a circle.
                    process_instant_swap(swap::Which::OrderForm, form.restart(wallets), effects);
                },
                [&](swap::outcome::ShowError& error) { show_error(std::move(error.text)); },
                [&](swap::outcome::SwapAddresses& addresses) {
                    instant_swap_addresses(which, std::move(addresses.sources), effects);
                },
                [&](swap::outcome::RetryStart& retry) {
                    if (!existed) return;
                    // The start id goes back to the instance with the retry, so that a retry
                    // belonging to an earlier start can be told from the current one.
                    send_timer(
                        kRetryDelay,
                        [which, wallet, start_id = retry.start_id](Model& m, Effects& e) {
                            swap::Model* swap = instance_of(m, which, wallet);
                            if (swap == nullptr) return;
                            m.process_instant_swap(which, swap->retry_start(m.wallets, start_id),
                                                   e);
                        },
                        effects);
                },
                [&](swap::outcome::StartQuotes& start) {
                    // A request of an instance that was not there is never sent.
                    if (!existed) return;
                    // Sent without `send_market_request`, which would reduce a failure to its
                    // text: `start_result` is to get the server's whole result.
                    send_server_request(
                        wallet,
                        velmarin_api::Request::make<velmarin_api::Method::Market>(
                            mkt::Request{std::move(start.request)}),
                        [which, wallet, start_id = start.start_id](Model& m, Effects& e,
                                                                   server::Result result) {
                            swap::Model* swap = instance_of(m, which, wallet);
                            if (swap == nullptr) return;
                            // The outcomes are taken into a variable first, as processing them may
                            // destroy the instance that `swap` points to.
                            auto outcomes = swap->quotes_started(
                                start_id, swap::start_result(std::move(result)));
                            m.process_instant_swap(which, std::move(outcomes), e);
                        },
                        effects);
                },
                [&](swap::outcome::StopQuotes&) {
                    // With the instance already gone this sends nothing, so in the popup's list a
                    // StopQuotes has to come before the Close to have an effect.
                    send_market_request(
                        which, mkt::Request{mkt::StopQuotesRequest{}},
                        [](Model&, Effects&, MarketResult result) {
                            // No step of the swap waits for this answer, so a failure is logged
                            // and not shown to the user.
                            if (!result) {
                                VM_LOG_TO(kTarget, Level::Debug, "StopQuotes failed: {}",
                                          result.error());
                            }
                        },
                        effects);
                },
                [&](swap::outcome::QuoteTimer& timer) {
                    if (!existed) return;
                    // The continuation carries no id of the quote: `expire` gets the time at which
                    // it runs, so a timer left over from an earlier quote has to be judged by the
                    // clock. It yields no outcomes, so nothing is processed afterwards.
                    send_timer(
                        timer.duration,
                        [which, wallet](Model& m, Effects&) {
                            if (swap::Model* swap = instance_of(m, which, wallet)) {
                                swap->expire(m.elapsed);
                            }
                        },
                        effects);
                },
                [&](swap::outcome::ReviewTimer& timer) {
                    if (!existed) return;
                    // The review id travels with the tick, so that a tick armed for an earlier
                    // review can be told from one for the review now shown.
                    send_timer(
                        kReviewTick,
                        [which, wallet, review_id = timer.review_id](Model& m, Effects& e) {
                            swap::Model* swap = instance_of(m, which, wallet);
                            if (swap == nullptr) return;
                            m.process_instant_swap(which, swap->review_tick(review_id, m.elapsed),
                                                   e);
                        },
                        effects);
                },
                [&](swap::outcome::GetQuote& get) {
                    if (!existed) return;
                    // The quote id is kept for the answer as well, so the instance can compare it
                    // with the quote it is accepting now.
                    send_market_request(
                        which, mkt::Request{mkt::GetQuoteRequest{get.quote_id}},
                        [which, wallet, quote_id = get.quote_id](Model& m, Effects& e,
                                                                 MarketResult result) {
                            swap::Model* swap = instance_of(m, which, wallet);
                            if (swap == nullptr) return;
                            auto outcomes = swap->quote_received(m.wallets, quote_id,
                                                                 quote_of(std::move(result)));
                            m.process_instant_swap(which, std::move(outcomes), e);
                        },
                        effects);
                },
                [&](swap::outcome::SignPset& sign) {
                    // The quote id goes along through the whole signing because the closing
                    // TakerSign request has to name the quote.
                    send_zorv_request(
                        zorv::request::SignPset{
                            std::make_unique<zorv::SignPsetRequest>(std::move(sign.request))},
                        [which, quote_id = sign.quote_id](Model& m, Effects& e,
                                                          zorv::Result result) {
                            m.swap_pset_signed(which, quote_id, std::move(result), e);
                        },
                        effects);
                },
            },
            item);
    }

    // Without an instance at the start, `wallet` is just a default value and names no wallet whose
    // Jade could be released.
    if (!existed) return;
    const swap::Model* now = instance_of(*this, which, wallet);
    // The device is kept for as long as an accept runs. The instance is looked up again since the
    // outcomes may have closed it, and a closed one no longer needs the device. Code that ends an
    // accept must therefore change the accept state first and process outcomes, even an empty
    // list, afterwards.
    if (now == nullptr || !is_accepting(*now)) jade_release(wallet, effects);
}

// Sends a market request for the instance's wallet and turns the server's result into a market
// response or an error text. Without an instance nothing is sent and `then` is dropped uncalled,
// so a caller cannot count on being called back.
void Model::send_market_request(swap::Which which, mkt::Request request,
                                Continuation<MarketResult> then, Effects& effects) {
    const swap::Model* swap = swap_model(which);
    if (swap == nullptr) return;
    send_server_request(
        swap->wallet_id,
        velmarin_api::Request::make<velmarin_api::Method::Market>(std::move(request)),
        [then = std::move(then)](Model& m, Effects& e, server::Result result) mutable {
            if (auto* error = std::get_if<server::Error>(&result)) {
                return then(m, e, std::unexpected(error->what()));
            }
            // The error case has returned above, so a response is left; it may still answer
            // another kind of request than a market one, and that becomes an error text too.
            auto* market = std::get_if<mkt::Response>(&std::get<velmarin_api::Response>(result));
            if (market == nullptr) {
                return then(m, e, std::unexpected(std::string("unexpected server response")));
            }
            then(m, e, std::move(*market));
        },
        effects);
}

// First step of an accept: it gets the wallet's keys, then goes straight to `accept_now` or, for a
// wallet on a Jade, unlocks the device before that. Nothing has been asked of the server until
// then, so giving up at the prompt leaves nothing to undo.
void Model::start_accept(swap::Which which, Effects& effects) {
    const swap::Model* swap = swap_model(which);
    if (swap == nullptr) return;
    // Copied before the keys are asked for, because the popup may be closed or opened for another
    // wallet while the prompt is up.
    const WalletId wallet = swap->wallet_id;
    unlock::with_keys(
        *this, wallet, texts::model::pin_purpose::sign_swap(),
        [which, wallet](Model& m, Effects& e, unlock::KeysResult keys) {
            swap::Model* swap = instance_of(m, which, wallet);
            if (swap == nullptr) return;
            if (!keys) {
                // A prompt the user closed ends the action without a word.
                if (const auto* failed = std::get_if<unlock::keys_error::Failed>(&keys.error())) {
                    m.show_error(failed->text);
                }
                return;
            }
            const auto found = m.wallets.find(wallet);
            if (found != m.wallets.end() &&
                std::holds_alternative<velmarin_wallet::wallet_file::JadeValue>(
                    found->second.signer)) {
                // The Jade path takes over from here and calls `accept_now` itself once the device
                // is ready; going on below as well would accept twice.
                m.accept_with_jade(which, wallet, e);
                return;
            }
            // The keys themselves are not passed on: that they were obtained is what lets the
            // accept proceed.
            m.process_instant_swap(which, swap->accept_now(m.wallets, m.elapsed), e);
        },
        effects);
}

// Takes the result of either signing round. A signed PSET goes to the server at once. An unsigned
// one goes to the Jade, then through FinishPset, whose result comes back here and is expected to
// be the signed PSET.
void Model::swap_pset_signed(swap::Which which, mkt::QuoteId quote_id, zorv::Result result,
                             Effects& effects) {
    if (!result) {
        swap_signing_failed(which, result.error().what(), effects);
        return;
    }
    std::visit(base::Overloaded{
                   [&](zorv::response::SignPset& signed_pset) {
                       swap_taker_sign(which, quote_id, std::move(signed_pset.pset), effects);
                   },
                   [&](zorv::response::UnsignedPset& unsigned_pset) {
                       sign_swap_on_jade(which, quote_id, std::move(unsigned_pset), effects);
                   },
                   [](auto&) { VM_ASSERT(false, "unexpected response"); },
               },
               *result);
}

// Hands the signed PSET to the server, which is the last request of an accept. The outcome is
// either the transaction id for the instance or an error that ends the accept.
void Model::swap_taker_sign(swap::Which which, mkt::QuoteId quote_id, elements::Pset pset,
                            Effects& effects) {
    const swap::Model* swap = swap_model(which);
    if (swap == nullptr) return;
    const WalletId wallet = swap->wallet_id;
    std::optional<swap::Addresses> addresses;
    // Copied now, since by the time the server answers the instance may be gone and its cached
    // addresses with it.
    if (swap->address_cache) addresses = swap->address_cache->second;
    send_market_request(
        which, mkt::Request{mkt::TakerSignRequest{quote_id, elements::to_base64(pset)}},
        [which, wallet, addresses = std::move(addresses)](Model& m, Effects& e,
                                                          MarketResult result) {
            // Shared ending of the failures below. If the popup was closed in the meantime, its
            // error is dropped without a message.
            const auto ended = [&](std::string text) {
                swap::Model* swap = instance_of(m, which, wallet);
                if (swap == nullptr) return;
                // Ended before the processing, whose last step then finds no accept running and
                // releases the Jade; in the other order the device would stay held.
                swap->end_accept();
                m.process_instant_swap(which, swap::only(swap::outcome::ShowError{std::move(text)}),
                                       e);
            };
            if (!result) return ended(texts::common::swap_failed({.err = result.error()}));
            // The answer is checked for its kind before the addresses are marked as used, so an
            // error or a foreign response does not use them up.
            const auto* signed_tx = std::get_if<mkt::TakerSignResponse>(&*result);
            if (signed_tx == nullptr) return ended("unexpected server response");
            // The server has the swap: its addresses are used, even when the instance that
            // asked is gone.
            if (addresses) m.swap_addresses_used(wallet, *addresses, e);
            swap::Model* swap = instance_of(m, which, wallet);
            if (swap == nullptr) return;
            m.process_instant_swap(which, swap->sent(signed_tx->txid), e);
            model::wallet::start_fast_sync(m, wallet, e);
        },
        effects);
}

// Common end of a failed signing, with or without a Jade. The message is shown even when the
// instance is gone.
void Model::swap_signing_failed(swap::Which which, const std::string& error, Effects& effects) {
    swap::Model* swap = swap_model(which);
    if (swap != nullptr) swap->end_accept();
    show_error(texts::model::error::signing({.err = error}));
    // The list is empty on purpose: with the accept just ended, the closing step of the processing
    // releases the Jade.
    process_instant_swap(which, {}, effects);
}

// Pauses or resumes the order form, provided it belongs to this wallet; a form of another wallet
// is left alone.
void Model::pause_order(WalletId wallet, bool paused, Effects& effects) {
    if (!markets || markets->order.wallet_id != wallet) return;
    auto& form = markets->order;
    if (form.paused == paused) {
        // Already in the wanted state, so the form is not restarted and its quotes run on; the
        // empty list still lets an idle Jade go.
        process_instant_swap(swap::Which::OrderForm, {}, effects);
        return;
    }
    form.paused = paused;
    // The flag is set before the restart, so that `restart` finds the new state and not the old
    // one.
    process_instant_swap(swap::Which::OrderForm, form.restart(wallets), effects);
}

void Model::accept_with_jade(swap::Which which, WalletId wallet, Effects& effects) {
    // The device is found and unlocked first: get_quote goes out only once it can sign, so that
    // the server's PSET does not wait on the user plugging it in.
    jade_sign_open(wallet,
                   jade_sign::Work{jade_sign::Work::Unlock{
                       [which, wallet](Model& m, Effects& e, jade_sign::Done ready) {
                           // The accept has not begun yet, so there is no accept state to end:
                           // showing the error is enough.
                           if (!ready) {
                               m.show_error(std::move(ready.error()));
                               return;
                           }
                           swap::Model* swap = instance_of(m, which, wallet);
                           if (swap == nullptr) {
                               // `process_instant_swap` is not reached on this path, so the device
                               // must be released here or it would stay held. The wallet id comes
                               // from the open signing itself.
                               if (m.jade_sign) m.jade_release(m.jade_sign->wallet_id, e);
                               return;
                           }
                           // `accept_now` runs before the processing starts, so the check at its
                           // end sees the state this call has set and keeps the device if the
                           // accept is under way.
                           m.process_instant_swap(which, swap->accept_now(m.wallets, m.elapsed), e);
                       }}},
                   effects);
}

// Second use of the Jade in an accept: the device signs the PSET, the wallet's manager finishes
// it, and the result returns to `swap_pset_signed`.
void Model::sign_swap_on_jade(swap::Which which, mkt::QuoteId quote_id,
                              zorv::response::UnsignedPset unsigned_pset, Effects& effects) {
    const swap::Model* swap = swap_model(which);
    if (swap == nullptr) return;
    const WalletId wallet = swap->wallet_id;
    // Only the device the accept unlocked, still waiting for this PSET, signs it.
    if (!jade_sign || jade_sign->wallet_id != wallet ||
        !std::holds_alternative<jade_sign::Work::Idle>(jade_sign->work.kind)) {
        // Without the waiting device the accept ends here; it is not unlocked a second time, which
        // would leave the server's PSET waiting on the user.
        swap_signing_failed(which, texts::jade::error::signing_cancelled(), effects);
        return;
    }
    // The PSET and its secrets go to the device work, while the AMP0 inputs stay in the callback
    // because FinishPset needs them after the signature. They are separate members, so it does not
    // matter in which order the arguments are moved from.
    auto work = jade_liquid_work(
        wallet, std::move(unsigned_pset.pset), std::move(unsigned_pset.secrets), true,
        [which, quote_id, amp0_inputs = std::move(unsigned_pset.amp0_inputs)](
            Model& m, Effects& e, jade_sign::PsetResult signed_pset) mutable {
            if (!signed_pset) {
                m.swap_signing_failed(which, signed_pset.error(), e);
                return;
            }
            // The Jade's PSET is not sent to the server directly: it goes through FinishPset
            // first, together with the AMP0 inputs kept since the first round.
            m.send_zorv_request(
                zorv::request::FinishPset{std::move(*signed_pset), std::move(amp0_inputs)},
                [which, quote_id](Model& m2, Effects& e2, zorv::Result result) {
                    m2.swap_pset_signed(which, quote_id, std::move(result), e2);
                },
                e);
        });
    // Opened again for the same wallet, now with the signing as its work in place of the idle wait
    // that followed the unlock.
    jade_sign_open(wallet, std::move(work), effects);
}

}  // namespace velmarin_desktop::model
