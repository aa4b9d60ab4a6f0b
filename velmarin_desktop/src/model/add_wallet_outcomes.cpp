// What the add-wallet wizard asks of the core: its outcomes carried out, and a failed save
// handed back to it.
#include <utility>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/log.h"
#include "platform/base/src/overloaded.h"
#include "velmarin_desktop/src/model/model.h"

namespace velmarin_desktop::model {

namespace {

// The wizard's Jade rescan once its timer fires: only while the device list is shown and no
// scan is under way.
void rescan_jades(Model& model, Effects& effects) {
    // The timer may fire after the wizard has closed or while an earlier scan still runs; either
    // way nothing is queued.
    if (!model.add_wallet || model.add_wallet->scanning) return;
    const auto* jade = std::get_if<add_wallet::state::Jade>(&model.add_wallet->state);
    if (jade == nullptr || !std::holds_alternative<add_wallet::jade_step::Scanning>(jade->step)) {
        return;
    }
    // Set before the effect is queued, so a second timer that fires during the scan stops at the
    // check above and adds no second ScanJade.
    model.add_wallet->scanning = true;
    effects.emplace_back(effect::ScanJade{});
}

}  // namespace

// Carries out the outcomes in list order. File and seed requests answer later through callbacks,
// which feed the wizard's next outcomes back into this method. The items are visited as mutable,
// so texts and paths can be moved out of them.
void Model::process_add_wallet(add_wallet::Outcomes outcomes, Effects& effects) {
    namespace out = add_wallet::outcome;
    for (auto& item : outcomes) {
        std::visit(
            base::Overloaded{
                [&](out::Close&) {
                    if (!add_wallet) return;
                    // The wizard leaves the model before its shutdown runs, so a second Close
                    // finds none and returns.
                    auto wizard = std::move(*add_wallet);
                    add_wallet.reset();
                    wizard.shutdown(effects);
                },
                [&](out::Error& e) { show_error(std::move(e.text)); },
                [&](out::SaveWallet& s) {
                    auto rows = velmarin_wallet::wallet_file::save(s.wallet);
                    if (!rows) {
                        wallet_save_failed(
                            texts::model::error::wallet_data({.err = rows.error().what()}),
                            effects);
                        // Leaves only this handler: outcomes further down the list are still
                        // carried out.
                        return;
                    }
                    save_wallet(std::move(s.path), std::move(*rows), effects);
                },
                [&](out::StartTimer& t) {
                    send_timer(
                        t.duration, [](Model& m, Effects& e) { rescan_jades(m, e); }, effects);
                },
                [&](out::ReadFile& r) {
                    // The path goes into both the request and the callback, because the outcome it
                    // comes from is gone by the time the answer arrives.
                    send_file_request(
                        user_file::Read{r.path},
                        [path = r.path](Model& m, Effects& e, runtime::UserFileResult result) {
                            if (!m.add_wallet) return;
                            m.process_add_wallet(m.add_wallet->file_read(path, std::move(result)),
                                                 e);
                        },
                        effects);
                },
                [&](out::LockSeed& l) {
                    auto entropy = l.mnemonic.entropy();
                    seed_lock::encrypt(
                        *this, l.pin.to_secret(), std::move(entropy),
                        [](Model& m, Effects& e, seed_lock::LockResult result) {
                            // The wizard may have been closed during the encryption; the result is
                            // then dropped.
                            if (!m.add_wallet) return;
                            m.process_add_wallet(m.add_wallet->seed_locked(std::move(result), e),
                                                 e);
                        },
                        effects);
                },
            },
            item);
    }
}

// An open wizard gets the failure first and decides what follows through its outcomes; without one
// the text is shown as a plain error.
void Model::wallet_save_failed(std::string text, Effects& effects) {
    if (add_wallet) {
        process_add_wallet(add_wallet->save_failed(std::move(text), effects), effects);
        return;
    }
    show_error(std::move(text));
}

}  // namespace velmarin_desktop::model
