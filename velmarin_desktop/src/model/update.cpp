/*
 * Routes the messages of the run loop to the part of the model they concern and returns the
 * effects that part asked for. Answers are matched by id: a continuation is taken out of its map
 * and run once, while an id without one is a broken invariant, is dropped, or is offered to
 * components that keep their own ids. Interface messages go to the open page, and the matching
 * process method carries out the outcomes it returns. A page can close while a request or PIN
 * prompt is under way, so handlers check for it first. Sending goes through unlock_then_send to
 * obtain the keys.
 */
#include <iterator>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/assert.h"
#include "platform/base/src/log.h"
#include "platform/base/src/overloaded.h"
#include "velmarin_desktop/src/model/country_restrictions.h"
#include "velmarin_desktop/src/model/model.h"
#include "velmarin_desktop/src/text.h"

namespace velmarin_desktop::model {

namespace {

constexpr std::string_view kTarget = "velmarin_desktop::model";

// Takes the continuation of `id` out of `map`; an answer nobody waits for is a broken invariant.
template <class Map>
typename Map::mapped_type take_existing(Map& map, const typename Map::key_type& id) {
    // The entry leaves the map before the continuation runs, so the continuation can add requests
    // to the same map and cannot be run twice for one id.
    auto node = map.extract(id);
    VM_ASSERT(!node.empty(), "must exist");
    return std::move(node.mapped());
}

// The tolerant counterpart, for ids whose continuation may rightly be gone, such as that of a
// cancelled timer: the caller gets none and decides what to do.
template <class Map>
std::optional<typename Map::mapped_type> take(Map& map, const typename Map::key_type& id) {
    auto node = map.extract(id);
    if (node.empty()) return std::nullopt;
    return std::move(node.mapped());
}

// Which page a "send after unlock" feeds its send message to.
enum SendPage { kSendTx, kPeg, kOstrelle };

}  // namespace

// Handles one message to its end; the handlers append to effects, so the order in which they push
// is the order returned. The visit has no catch-all, so a new alternative of the message does not
// compile until it has a handler here.
Effects Model::update(runtime::Msg message) {
    using namespace runtime::msg;
    Effects effects;
    std::visit(
        base::Overloaded{
            [&](Ui& m) { update_ui(std::move(m.msg), effects); },
            [&](SettingsDb& m) { on_settings_written(std::move(m.result)); },
            [&](Timer& m) { on_timer(m.id, effects); },
            [&](Kv& m) { take_existing(kv_requests, m.id)(*this, effects, std::move(m.result)); },
            [&](Pin& m) { take_existing(pin_requests, m.id)(*this, effects, std::move(m.result)); },
            [&](Liquid& m) {
                take_existing(zorv_requests, m.id)(*this, effects, std::move(m.result));
            },
            [&](Bitcoin& m) {
                take_existing(bdk_requests, m.id)(*this, effects, std::move(m.result));
            },
            [&](Ws& m) { update_ws(m.id, std::move(m.event), effects); },
            [&](Device& m) { update_device(m.id, std::move(m.event), effects); },
            [&](JadeDevices& m) { update_jade_devices(std::move(m.result), effects); },
            [&](Http& m) { on_http(m.id, std::move(m.result), effects); },
            [&](LanguageSet&) {
                // The ids are collected first because update_balances receives the whole model,
                // and the map should not be walked while a callee may change it.
                std::vector<WalletId> ids;
                for (const auto& [id, wallet] : wallets) ids.push_back(id);
                for (const WalletId id : ids) wallet::update_balances(*this, id, effects);
            },
            [&](UserFile& m) {
                // An answer that no continuation waits for is dropped here without a failure,
                // unlike those of the manager requests above.
                if (auto then = take(file_requests, m.id)) {
                    (*then)(*this, effects, std::move(m.result));
                }
            },
            [&](Stop&) { base::fail("the run loop handles Stop"); },
            [&](TermSignal&) { base::fail("the run loop handles TermSignal"); },
        },
        message);
    return effects;
}

void Model::on_settings_written(velmarin_wallet::settings_db::Result result) {
    // The write was logged where it failed; the user must learn that the setting did not stick.
    if (result) return;
    const std::string path = (dirs.data_dir / "settings.db").string();
    show_error(texts::common::save_failed({.file = path, .err = result.error().what()}));
}

void Model::on_timer(TimerId id, Effects& effects) {
    // A timer started with a continuation ends here. Taking it out first lets the continuation
    // start another timer.
    if (auto then = take(timers, id)) {
        (*then)(*this, effects);
        return;
    }
    // Cancelled, or a timer of a component that keeps its own: offer it to those.
    jade_sign_update(velmarin_wallet::jade::input::Timer{id}, effects);
    // The signing and the add-wallet page are both given the id, whichever of them started the
    // timer, so each has to pass over an id it does not know.
    if (add_wallet) {
        auto outcomes = add_wallet->timer(id, effects);
        process_add_wallet(std::move(outcomes), effects);
    }
}

void Model::on_http(HttpReqId id, velmarin_wallet::http::HttpResult result, Effects& effects) {
    // Requests sent with a continuation are served first. Any other answer is offered to the
    // add-wallet page in JSON form, and without that page it is dropped.
    if (auto then = take(http_requests, id)) {
        (*then)(*this, effects, std::move(result));
        return;
    }
    if (add_wallet) {
        auto outcomes =
            add_wallet->http(id, velmarin_wallet::http::json_result(std::move(result)), effects);
        process_add_wallet(std::move(outcomes), effects);
    }
}

void Model::update_ws(velmarin_wallet::ws_mng::WsId id, velmarin_wallet::ws_mng::Event event,
                      Effects& effects) {
    // Looks for the owner by connection id, through the open wallets and then the add-wallet page.
    // An event for a connection that none of them holds is logged and otherwise ignored.
    for (const auto& [wallet_id, wallet] : wallets) {
        // A wallet's AMP0 connection is looked at before its trading-server one.
        if (wallet.amp0_connection() == id) {
            amp0_update(wallet_id, velmarin_wallet::amp0::input::Ws{id, std::move(event)}, effects);
            // Leaves the loop at once: the event has been moved away, and the handler worked on
            // the model whose wallets are being walked.
            return;
        }
        if (wallet.server_connection() == id) {
            server_update(wallet_id, velmarin_wallet::server::input::Ws{id, std::move(event)},
                          effects);
            return;
        }
    }
    if (add_wallet && add_wallet->amp0_ws == id) {
        // The page gathers its outcomes while it handles the input, so they are fetched afterwards
        // with take_outcomes instead of coming back as a return value.
        add_wallet->amp0_update(velmarin_wallet::amp0::input::Ws{id, std::move(event)}, effects);
        process_add_wallet(add_wallet->take_outcomes(), effects);
        return;
    }
    VM_LOG_TO(kTarget, base::log::Level::Debug, "WebSocket event of an unknown connection {}",
              velmarin_wallet::ws_mng::debug_text(id));
}

void Model::update_device(velmarin_wallet::device::DeviceId id,
                          velmarin_wallet::device::Event event, Effects& effects) {
    // An event goes to one owner at most, and a running signing is asked before the add-wallet
    // page. The move of the event makes the return after it necessary.
    if (jade_sign && jade_sign->device() == id) {
        jade_sign_update(velmarin_wallet::jade::input::Device{id, std::move(event)}, effects);
        return;
    }
    if (add_wallet && add_wallet->jade_device() == id) {
        add_wallet->jade_update(velmarin_wallet::jade::input::Device{id, std::move(event)},
                                effects);
        process_add_wallet(add_wallet->take_outcomes(), effects);
        return;
    }
    VM_LOG_TO(kTarget, base::log::Level::Debug, "event of an unknown device DeviceId({})",
              id.value);
}

void Model::update_jade_devices(runtime::JadeDevicesResult result, Effects& effects) {
    // One scan serves both the signing and the add-wallet page, so the result is handed on without
    // a move and the second still finds it whole.
    jade_sign_scanned(result, effects);
    if (add_wallet) {
        auto outcomes = add_wallet->scan_devices(result, effects);
        process_add_wallet(std::move(outcomes), effects);
    }
}

// Gives a page its send message once the wallet's keys are at hand. The callback may run much
// later, after a PIN prompt, so it captures the page kind and the wallet id and finds the page
// again through the model. The kind travels as an int because the enum is local to this source
// file.
void Model::unlock_then_send(WalletId wallet, std::string purpose, int page, Effects& effects) {
    unlock::with_keys(
        *this, wallet, std::move(purpose),
        [page, wallet](Model& m, Effects& e, unlock::KeysResult result) {
            // The keys are the wallet's: a send page opened since for another wallet gets none.
            const bool open = (page == kSendTx && m.send_tx && m.send_tx->wallet_id == wallet) ||
                              (page == kPeg && m.peg) || (page == kOstrelle && m.ostrelle);
            // Comes before the look at the result, so a failure is not reported for a page that is
            // no longer there.
            if (!open) return;
            if (!result) {
                // A cancelled prompt leaves the page as it was and shows nothing; a failure is the
                // one error that carries a text.
                if (auto* failed = std::get_if<unlock::keys_error::Failed>(&result.error())) {
                    m.show_error(std::move(failed->text));
                }
                return;
            }
            // The page is updated directly and not through update_ui, which would ask for the keys
            // again instead of passing the message on. The keys are held just during this call, so
            // the page has to use them before it returns.
            if (page == kSendTx) {
                auto outcome = m.send_tx->update(m.wallets, ui::page_msg::Broadcast{});
                m.process_send_tx(std::move(outcome), e);
            } else if (page == kPeg) {
                auto outcomes = m.peg->update(m.wallets, ui::page_msg::Send{});
                m.process_peg(std::move(outcomes), e);
            } else {
                auto outcome = m.ostrelle->update(m.wallets, ui::ostrelle_msg::Send{});
                m.process_ostrelle(std::move(outcome), e);
            }
        },
        effects);
}

// Messages for a page that is not open are dropped, as the interface can still send one after the
// model has closed the page. Messages that send money are held back here until unlock_then_send
// has the keys.
void Model::update_ui(ui::UiMsg message, Effects& effects) {
    namespace msg = ui::msg;
    namespace page_msg = ui::page_msg;
    std::visit(
        base::Overloaded{
            [&](msg::Terms& m) {
                if (m.msg == ui::UiMsgTerms::Accept) {
                    settings.terms_accepted = true;
                    settings::Settings::update(effects, settings::SettingsKey::TermsAccepted, {});
                } else {
                    // Declining the terms ends the program with exit code 0, as a choice of the
                    // user and not an error.
                    effects.push_back(effect::Exit{0});
                }
            },
            [&](msg::Main& m) { update_main(std::move(m.msg), effects); },
            [&](msg::Transactions& m) { transactions::update(*this, m.msg, effects); },
            [&](msg::AddWallet& m) {
                if (!add_wallet) return;
                auto outcomes = add_wallet->update(m.msg, wall_clock, effects);
                process_add_wallet(std::move(outcomes), effects);
            },
            [&](msg::GetAddress& m) {
                if (!get_address) return;
                process_get_address(get_address->update(wallets, m.msg), effects);
            },
            [&](msg::SendTx& m) {
                if (!send_tx) return;
                // The page does not see this message yet: unlock_then_send hands it an equal one
                // when the keys are available.
                if (std::holds_alternative<page_msg::Broadcast>(m.msg)) {
                    unlock_then_send(send_tx->wallet_id, texts::model::pin_purpose::sign_tx(),
                                     kSendTx, effects);
                    return;
                }
                auto outcome = send_tx->update(wallets, m.msg);
                process_send_tx(std::move(outcome), effects);
            },
            [&](msg::InstantSwap& m) {
                // Handled ahead of the check for an open popup, so start_accept is called whether
                // or not one is open.
                if (std::holds_alternative<page_msg::Swap>(m.msg)) {
                    start_accept(instant_swap::Which::Popup, effects);
                    return;
                }
                if (!instant_swap) return;
                auto outcomes = instant_swap->update(wallets, m.msg, elapsed);
                process_instant_swap(instant_swap::Which::Popup, std::move(outcomes), effects);
            },
            [&](msg::Peg& m) {
                if (!peg) return;
                // Keys are needed just when the page names a wallet for a ready order. Without
                // one, Send goes to the page like any other message and no PIN is asked for.
                const auto order_wallet = peg->ready_order_wallet();
                if (std::holds_alternative<page_msg::Send>(m.msg) && order_wallet) {
                    unlock_then_send(*order_wallet, texts::model::pin_purpose::sign_peg(), kPeg,
                                     effects);
                    return;
                }
                auto outcomes = peg->update(wallets, m.msg);
                process_peg(std::move(outcomes), effects);
            },
            [&](msg::PegStatus& m) {
                if (!peg_status) return;
                process_peg_status(peg_status->update(wallets, m.msg), effects);
            },
            [&](msg::TxDetails& m) {
                if (std::holds_alternative<ui::tx_details_msg::Close>(m.msg)) {
                    tx_details.reset();
                    return;
                }
                if (!tx_details) return;
                // A copy, so that the wallet and txid stay valid whatever storing the memo does to
                // the open page. Close has been dealt with above and the rest is read as SetMemo;
                // std::get throws for another alternative, so a new message needs its own branch
                // before this point.
                const auto details = *tx_details;
                store_tx_memo(details.wallet, details.txid,
                              std::get<ui::tx_details_msg::SetMemo>(m.msg).memo, effects);
            },
            [&](msg::Markets& m) { markets::update(*this, m.msg, effects); },
            [&](msg::AssetDetails& m) { asset_details::update(*this, m.msg, effects); },
            [&](msg::CountryRestrictions& m) {
                country_restrictions::update(*this, m.msg, effects);
            },
            [&](msg::Ostrelle& m) {
                if (!ostrelle) return;
                if (std::holds_alternative<ui::ostrelle_msg::RetryRates>(m.msg) ||
                    std::holds_alternative<ui::ostrelle_msg::SelectChain>(m.msg) ||
                    std::holds_alternative<ui::ostrelle_msg::Continue>(m.msg)) {
                    // These three messages get a refresh before the dialog handles them, so that
                    // it decides on current data.
                    refresh_ostrelle(effects);
                    // Checked a second time because the refresh works on the model and may leave
                    // no dialog open.
                    if (!ostrelle) return;
                } else if (std::holds_alternative<ui::ostrelle_msg::Send>(m.msg) &&
                           std::holds_alternative<ostrelle_dialog::state::Review>(
                               ostrelle->state)) {
                    // The keys are asked for in the Review state alone; in any other state Send
                    // falls through to the dialog's own update.
                    unlock_then_send(ostrelle->wallet_id, texts::model::pin_purpose::sign_tx(),
                                     kOstrelle, effects);
                    return;
                }
                auto outcome = ostrelle->update(wallets, m.msg);
                process_ostrelle(std::move(outcome), effects);
            },
            [&](msg::ErrorPopup&) {
                // Errors are closed from the newest back. A close that arrives when none is left
                // does nothing.
                if (!errors.empty()) errors.pop_back();
            },
            [&](msg::EnterPin& m) { unlock::update(*this, m.msg, effects); },
            [&](msg::JadeSign& m) { jade_sign_ui(m.msg, effects); },
            [&](msg::Settings& m) { settings_dialog::update(*this, m.msg, effects); },
            [&](msg::SaveFile& m) {
                // The answer of the file picker carries the kind of file it was opened for, and
                // the kind decides who takes it. The add-wallet page may have closed while the
                // picker was open, hence the check.
                switch (m.kind) {
                    case ui::FileKind::Wallet:
                        if (add_wallet) {
                            auto outcomes = add_wallet->save_file_res(m.result, effects);
                            process_add_wallet(std::move(outcomes), effects);
                        }
                        break;
                    case ui::FileKind::Descriptors:
                        settings_dialog::export_file_picked(*this, m.result, effects);
                        break;
                    case ui::FileKind::TxHistory:
                        transactions::export_file_picked(*this, m.result, effects);
                        break;
                }
            },
            [&](msg::OpenFile& m) {
                switch (m.kind) {
                    case ui::FileKind::Wallet: {
                        const auto* chosen = std::get_if<ui::open_file_result::Success>(&m.result);
                        // A picker that ends without a chosen file opens nothing.
                        if (chosen == nullptr) return;
                        for (const auto& [id, wallet] : wallets) {
                            // Compared before open_wallet is called, so choosing the file of an
                            // open wallet gives an error and not a second wallet on the same path.
                            if (wallet.path == chosen->file_name) {
                                show_error(texts::model::error::wallet_already_open(
                                    {.file_name = chosen->file_name}));
                                return;
                            }
                        }
                        open_wallet(chosen->file_name, effects);
                        break;
                    }
                    case ui::FileKind::Descriptors:
                        if (add_wallet) {
                            // The chosen descriptor file feeds the add-wallet page, while the save
                            // direction of the same kind belongs to the settings.
                            auto outcomes = add_wallet->open_file_res(m.result);
                            process_add_wallet(std::move(outcomes), effects);
                        }
                        break;
                    // No part takes an opened file of this kind; the case is there to keep the
                    // switch complete.
                    case ui::FileKind::TxHistory:
                        break;
                }
            },
            [&](msg::AppLink& m) { app_link(m.url); },
        },
        message);
}

void Model::reopen_contents(WalletId wallet, Effects& effects) {
    // Opens the contents page on display anew for the given wallet, so a change of wallet keeps
    // the kind of page and replaces its data. The handlers in update_main leave at most one of the
    // three open, so at most one of these lines acts after them.
    if (markets) markets::open(*this, wallet, std::nullopt, effects);
    if (addresses) addresses::open(*this, wallet, effects);
    if (transactions) transactions::open(*this, wallet, effects);
}

void Model::update_main(ui::UiMsgMain message, Effects& effects) {
    namespace m = ui::main_msg;
    // Read once, before the message is handled. SelectWallet changes the selection and therefore
    // asks for the id again.
    const auto active = active_wallet_id();
    std::visit(base::Overloaded{
                   [&](m::AddWallet&) {
                       if (!add_wallet)
                           add_wallet = add_wallet::Model::make(dirs.wallets_dir, proxy);
                   },
                   [&](m::GetAddress&) {
                       // An open page is left alone, and without an active wallet there is no
                       // address to ask for.
                       if (!get_address && active) get_address = get_address::Model::open(*active);
                   },
                   [&](m::SendTx&) {
                       // Tested before anything opens, so the user learns at once that the wallet
                       // cannot sign and not at the end of a filled-in page.
                       if (auto reason = watch_only_reason()) {
                           show_error(std::move(*reason));
                           return;
                       }
                       // A page whose wallet closed under it shows nothing and cannot be
                       // closed: it gives way to the new one. A page of an open wallet stays.
                       if (send_tx && !wallets.contains(send_tx->wallet_id)) send_tx.reset();
                       if (send_tx || !active) return;
                       auto [page, outcome] = send_tx::Model::open(*active, wallets);
                       // The page is stored before its first outcome is processed, because
                       // process_send_tx works on the model and not on the local page. The same
                       // order holds for the popup and the dialogs below.
                       send_tx = std::move(page);
                       process_send_tx(std::move(outcome), effects);
                   },
                   [&](m::InstantSwap&) {
                       if (auto reason = watch_only_reason()) {
                           show_error(std::move(*reason));
                           return;
                       }
                       if (instant_swap || !active) return;
                       // The map accounts holds the Liquid accounts and btc_accounts the Bitcoin
                       // ones, so a wallet with Bitcoin alone is turned away here.
                       if (wallets.at(*active).accounts.empty()) {
                           show_error(texts::model::error::swap_needs_liquid());
                           return;
                       }
                       // Comes after the refusals above, so that a popup which does not open
                       // leaves the order as it was.
                       pause_order(*active, true, effects);
                       auto [popup, outcomes] = instant_swap::Model::open(*active, wallets);
                       instant_swap = std::move(popup);
                       process_instant_swap(instant_swap::Which::Popup, std::move(outcomes),
                                            effects);
                   },
                   [&](m::Peg&) {
                       if (peg) return;
                       // The active wallet is passed on as an optional and not checked, so this
                       // dialog also opens when no wallet is active.
                       auto [dialog, outcomes] = peg::Model::open(active, wallets);
                       peg = std::move(dialog);
                       process_peg(std::move(outcomes), effects);
                   },
                   [&](m::Ostrelle&) {
                       if (ostrelle || !active) return;
                       auto dialog = ostrelle_dialog::Model::open(*active, wallets);
                       // Opening can be refused with a text for the user. In that case the model
                       // keeps no dialog and nothing is refreshed.
                       if (!dialog) {
                           show_error(std::move(dialog.error()));
                           return;
                       }
                       ostrelle = std::move(*dialog);
                       // Needs the dialog in the model, so it follows the assignment.
                       refresh_ostrelle(effects);
                   },
                   [&](m::SelectWallet& select) {
                       const std::size_t position = select.position;
                       // Positions start at 0, so with two open wallets 2 is ignored, as is the
                       // position already selected. The id dereferenced below relies on this
                       // bound.
                       if (position >= wallets.size() || selected_wallet == position) return;
                       selected_wallet = position;
                       // The details belong to the wallet being left, and reopen_contents does not
                       // carry them over.
                       asset_details.reset();
                       const WalletId id = *active_wallet_id();
                       wallet::update_all_accounts(*this, id, effects);
                       reopen_contents(id, effects);
                   },
                   [&](m::OpenWallet&) {
                       // This just asks for a file. The wallet is opened when the picker's answer
                       // returns to update_ui as an OpenFile message.
                       effects.push_back(effect::Ui{ui::effect::OpenFile{ui::FileKind::Wallet}});
                   },
                   [&](m::CloseWallet& close) { close_wallet(close.position, effects); },
                   [&](m::OpenPeg& open) { open_peg_status(std::move(open.order_id), effects); },
                   [&](m::OpenTx& open) {
                       if (!active) return;
                       // An unknown txid changes nothing: details that are already open stay.
                       if (auto found = tx_list::find_tx(*this, wallets.at(*active), open.txid)) {
                           tx_details = std::move(*found);
                       }
                   },
                   [&](m::Settings&) {
                       if (!settings_dialog) settings_dialog = settings_dialog::Page{};
                   },
                   [&](m::Wallet&) {
                       // Markets is closed through its own function, which can add effects, where
                       // the other two are simply reset. A plain reset here would lose those
                       // effects.
                       markets::close(*this, effects);
                       addresses.reset();
                       transactions.reset();
                   },
                   [&](m::Markets&) {
                       // Without an active wallet the present contents stay, as the return comes
                       // before anything is closed.
                       if (!active) return;
                       addresses.reset();
                       transactions.reset();
                       markets::open(*this, *active, std::nullopt, effects);
                   },
                   [&](m::Addresses&) {
                       if (!active) return;
                       markets::close(*this, effects);
                       transactions.reset();
                       addresses::open(*this, *active, effects);
                   },
                   [&](m::Transactions&) {
                       if (!active) return;
                       markets::close(*this, effects);
                       addresses.reset();
                       transactions::open(*this, *active, effects);
                   },
                   [&](m::OpenAsset& open) {
                       if (active) asset_details::open(*this, *active, open.asset_id, effects);
                   },
               },
               message);
}

void Model::process_get_address(get_address::Outcome outcome, Effects& effects) {
    namespace out = get_address::outcome;
    namespace zorv = velmarin_wallet::zorv_mng;
    namespace bdk = velmarin_wallet::bdk_mng;
    namespace amp0 = velmarin_wallet::amp0;
    using get_address::RequestId;
    // Carries out what the address page returned. An address outcome becomes a request to the
    // manager of its chain or to AMP0, and the answers meet again in the two lambdas below. With
    // no page open the outcome is dropped.
    if (!get_address) return;
    // Copied because the requests below may still need the id when the page has closed.
    const WalletId wallet = get_address->wallet_id;
    // The answers look the page up again: only the page still loading that request takes them,
    // while a failure is always reported.
    const auto shown = [](Model& m, RequestId id, std::string address, std::uint32_t index) {
        if (m.get_address) m.get_address->shown(id, std::move(address), index);
    };
    const auto failed = [](Model& m, RequestId id, std::string text) {
        // Tells the page that this request is over before the error is shown, so it does not go on
        // loading.
        if (m.get_address) m.get_address->not_shown(id);
        m.show_error(std::move(text));
    };
    std::visit(
        base::Overloaded{
            [](out::Nothing&) {},
            [&](out::Close&) { get_address.reset(); },
            [&](out::Error& error) { show_error(std::move(error.text)); },
            [&](out::LiquidAddress& asked) {
                // The continuation outlives this call. The helpers it holds are copies that
                // capture nothing and get the model as an argument, so nothing refers back to
                // locals here.
                send_zorv_request(
                    zorv::request::Address{asked.account_id},
                    [id = asked.request, shown, failed](Model& m, Effects&, zorv::Result result) {
                        if (!result) {
                            failed(m, id,
                                   texts::common::address_loading_failed(
                                       {.err = result.error().what()}));
                            return;
                        }
                        auto* address = std::get_if<zorv::response::Address>(&*result);
                        // The manager answers an address request with an address or an error, and
                        // the error was handled above; anything else is a broken invariant.
                        VM_ASSERT(address != nullptr, "unexpected response");
                        shown(m, id, address->address.to_string(), address->index);
                    },
                    effects);
            },
            [&](out::BitcoinAddress& asked) {
                send_bdk_request(
                    bdk::request::Address{asked.account_id},
                    [id = asked.request, shown, failed](Model& m, Effects&, bdk::Result result) {
                        if (!result) {
                            failed(m, id,
                                   texts::model::error::btc_address_loading(
                                       {.err = result.error().what()}));
                            return;
                        }
                        auto* address = std::get_if<bdk::response::Address>(&*result);
                        VM_ASSERT(address != nullptr, "unexpected response");
                        shown(m, id, address->address.to_string(), address->index);
                    },
                    effects);
            },
            [&](out::Amp0Address& asked) {
                // Puts the AMP0 wording around an error text and serves both failures below: an
                // error in the answer and a request that could not be sent.
                const auto amp0_failed = [failed](Model& m, RequestId id, const std::string& err) {
                    failed(m, id, texts::model::error::amp0_address_request({.err = err}));
                };
                auto error = send_amp0_address_request(
                    wallet,
                    [id = asked.request, shown, amp0_failed](Model& m, Effects&,
                                                             amp0::Event event) {
                        auto* address = std::get_if<amp0::event::Address>(&event);
                        VM_ASSERT(address != nullptr, "unexpected response");
                        // Two checks are needed here: the event must be of the address kind, which
                        // is asserted, and its result can still be an error, which is an ordinary
                        // failure for the user.
                        if (!address->result) {
                            amp0_failed(m, id, address->result.error().what());
                            return;
                        }
                        shown(m, id, address->result->address.to_string(),
                              address->result->pointer);
                    },
                    effects);
                // An error returned right away takes the same path as a late one, so the page
                // stops waiting for this request.
                if (error) amp0_failed(*this, asked.request, *error);
            },
            [&](out::Verify& verify) {
                jade_verify_address(wallet, verify.account, verify.index, std::move(verify.address),
                                    verify.request, effects);
            },
        },
        outcome);
}

}  // namespace velmarin_desktop::model
