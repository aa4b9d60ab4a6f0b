// The settings dialog's wallet section: setting and removing the PIN, showing the recovery
// phrase, restoring a lost seed from its phrase, and the descriptor export.
#include <string>
#include <utility>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/overloaded.h"
#include "platform/codec/src/utf8.h"
#include "velmarin_desktop/src/model/model.h"
#include "velmarin_desktop/src/model/seed_lock.h"
#include "velmarin_desktop/src/model/settings_dialog.h"
#include "velmarin_desktop/src/model/settings_dialog/internal.h"
#include "velmarin_desktop/src/model/unlock.h"
#include "velmarin_desktop/src/text.h"

namespace velmarin_desktop::model::settings_dialog {

namespace {

namespace wallet_file = velmarin_wallet::wallet_file;
namespace watch_only = velmarin_wallet::watch_only;

// Opens the pages of the wallet section and runs their work on the active wallet. The PIN and
// export actions mark their page busy, hand the job on, and let the continuation look the page up
// again, since it may have closed or changed meanwhile. While a PIN page is busy, which this
// function tells, setting and removing the PIN are both dropped. An export takes two steps:
// `save_export` asks for a file name and `export_file_picked` writes the file. The recovery phrase
// appears only after its keys have been obtained.
bool pin_page_busy(Model& model) {
    const auto* set = page_if<page::SetPin>(model);
    const auto* disable = page_if<page::DisablePin>(model);
    return (set && set->busy) || (disable && disable->busy);
}

// The recovery phrase's words, each a secret of its own.
std::vector<ui::Secret> words_of(const bitcoin::Mnemonic& phrase) {
    std::vector<ui::Secret> words;
    // Stays alive for the whole loop, because `rest` is a view into it.
    const base::Secret<std::string> text = phrase.phrase();
    std::string_view rest = text.expose();
    while (!rest.empty()) {
        // Relies on single spaces between words. "one two" gives "one" and leaves "two"; the last
        // word finds no space, is taken whole, and empties `rest`. Two spaces in a row would yield
        // an empty word.
        const auto space = rest.find(' ');
        words.emplace_back(std::string(rest.substr(0, space)));
        rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
    }
    return words;
}

void phrase_ready(Model& model, WalletId id, unlock::KeysResult result, Effects&) {
    if (!result) {
        // Only a failure that carries a text is shown; any other reason for having no keys ends
        // the action quietly.
        if (const auto* failed = std::get_if<unlock::keys_error::Failed>(&result.error())) {
            model.show_error(failed->text);
        }
        return;
    }
    // Looked up afresh by id, since the wallet may have been closed while the keys were being
    // obtained.
    const auto found = model.wallets.find(id);
    if (found == model.wallets.end()) return;
    auto phrase = found->second.mnemonic();
    if (!phrase) {
        model.show_error(std::move(phrase.error()));
        return;
    }
    // Shown only where the user asked for it; otherwise the words go out of scope and are wiped.
    auto words = words_of(phrase->get());
    if (page_if<page::Menu>(model)) model.settings_dialog = page::RecoveryPhrase{std::move(words)};
}

// Success leaves for the menu; a failure keeps the page open with its reason, so the phrase can be
// entered again.
void restore_stored(Model& model, seed_lock::DoneResult result) {
    auto* restore = page_if<page::RestoreSeed>(model);
    if (restore == nullptr) return;
    if (result) {
        model.settings_dialog = page::Menu{};
    } else {
        restore->error = result.error().what();
    }
}

// The answer of the export's write.
void export_written(Model& model, const std::string& path, bool include_login,
                    runtime::UserFileResult result) {
    auto* page = page_if<page::Export>(model);
    if (page == nullptr || !page->busy) return;  // written or not all the same
    page->busy = false;
    // Set to the value the file was written with, so the page agrees with the file it reports.
    page->include_login = include_login;
    // The job is over, and the next save records its wallet anew.
    page->wallet.reset();
    // Each branch sets one of the two results and clears the other, so the page does not report a
    // saved file and an error together.
    if (result) {
        page->saved_to = path;
        page->error.reset();
    } else {
        page->saved_to.reset();
        page->error = texts::common::save_failed({.file = path, .err = result.error()});
    }
}

}  // namespace

// The signer decides the page: an unlocked phrase can be given a PIN, a locked seed can have it
// removed, and any other signer has no PIN page and gets the menu.
void open_pin(Model& model) {
    const wallet::Wallet* active = model.active_wallet();
    if (active == nullptr) {
        model.settings_dialog = page::Menu{};
    } else if (std::holds_alternative<bitcoin::Mnemonic>(active->signer)) {
        model.settings_dialog = page::SetPin{};
    } else if (const auto* locked = std::get_if<wallet_file::LockedSeed>(&active->signer)) {
        // Reaching the limit already counts as lost: the page then asks for the phrase instead of
        // another PIN. `restore_seed` tests the same limit and must stay in step with it.
        if (locked->wrong_pins >= seed_lock::kWrongPinLimit) {
            model.settings_dialog = page::RestoreSeed{};
        } else {
            model.settings_dialog = page::DisablePin{};
        }
    } else {
        model.settings_dialog = page::Menu{};
    }
}

void set_pin(Model& model, const ui::Secret& pin, const ui::Secret& confirm, Effects& effects) {
    if (pin_page_busy(model)) return;
    // The two entries are checked before a wallet is looked up or any work starts; an error
    // replaces the page with an idle one that shows it.
    if (auto error = seed_lock::check_new_pin(pin.expose(), confirm.expose())) {
        model.settings_dialog = page::SetPin{std::move(error), false};
        return;
    }
    const auto id = model.active_wallet_id();
    if (!id) {
        model.settings_dialog = page::Menu{};
        return;
    }
    // Busy first: the lock may answer at once.
    model.settings_dialog = page::SetPin{std::nullopt, true};
    seed_lock::lock(
        model, *id, pin.to_secret(),
        [](Model& m, Effects& e, seed_lock::DoneResult r) { finish(m, std::move(r), e); }, effects);
}

// The PIN is not judged here: `seed_lock::unlock` answers through `finish`, which puts a failure
// on the page.
void disable_pin(Model& model, const ui::Secret& pin, Effects& effects) {
    if (pin_page_busy(model)) return;
    const auto id = model.active_wallet_id();
    if (!id) {
        model.settings_dialog = page::Menu{};
        return;
    }
    // Has to come before the call, because `finish` ignores an answer when no PIN page is busy.
    model.settings_dialog = page::DisablePin{std::nullopt, true};
    seed_lock::unlock(
        model, *id, pin.to_secret(),
        [](Model& m, Effects& e, seed_lock::DoneResult r) { finish(m, std::move(r), e); }, effects);
}

void finish(Model& model, seed_lock::DoneResult result, Effects&) {
    auto* set = page_if<page::SetPin>(model);
    auto* disable = page_if<page::DisablePin>(model);
    // A PIN page opened afresh did not start this work.
    if (!(set && set->busy) && !(disable && disable->busy)) return;
    // Going to the menu also ends the busy state, which belonged to the page.
    if (result) {
        model.settings_dialog = page::Menu{};
        return;
    }
    std::string text = result.error().what();
    // The dialog holds one page at a time, so at most one of the two pointers is set, and after
    // the test above one of them is. The new page is idle, so the user can try again.
    if (set) {
        *set = page::SetPin{std::move(text), false};
    } else {
        *disable = page::DisablePin{std::move(text), false};
    }
}

void open_recovery_phrase(Model& model, Effects& effects) {
    const auto id = model.active_wallet_id();
    if (!id || !model.wallets.contains(*id)) return;
    // The page does not change until the phrase is there, so nothing waits on a busy state when
    // a closed wallet drops the action.
    unlock::with_keys(
        model, *id, texts::settings::recovery_phrase::pin_purpose(),
        [id = *id](Model& m, Effects& e, unlock::KeysResult r) {
            phrase_ready(m, id, std::move(r), e);
        },
        effects);
}

void restore_seed(Model& model, const ui::Secret& mnemonic, Effects& effects) {
    // Only a lost seed is restored, and only from its own page: a phrase typed for a software,
    // Jade or watch-only wallet would otherwise land in the file in the clear.
    if (page_if<page::RestoreSeed>(model) == nullptr) return;
    const auto id = model.active_wallet_id();
    const wallet::Wallet* active = model.active_wallet();
    if (!id || active == nullptr) return;
    const auto* locked = std::get_if<wallet_file::LockedSeed>(&active->signer);
    // Before the limit is reached the PIN can still be tried, so the locked seed is not replaced.
    if (locked == nullptr || locked->wrong_pins < seed_lock::kWrongPinLimit) return;

    auto phrase = bitcoin::Mnemonic::parse(text::trim(mnemonic.expose()));
    if (!phrase) {
        model.settings_dialog = page::RestoreSeed{
            texts::settings::restore::invalid_phrase({.err = phrase.error().what()})};
        return;
    }
    // A phrase can be valid and still belong to another wallet. This is settled before
    // `store_seed`, which would otherwise put a foreign seed into this wallet.
    const auto same = active->is_from_mnemonic(*phrase);
    // Two cases end here: the comparison itself failed, which shows its own error, or it worked
    // and said no, which shows the text about another wallet.
    if (!same || !*same) {
        model.settings_dialog =
            page::RestoreSeed{same ? texts::settings::restore::other_wallet() : same.error()};
        return;
    }
    // The phrase is handed over as a plain mnemonic signer, the kind for which `open_pin` offers
    // to set a PIN.
    seed_lock::store_seed(
        model, *id, wallet_file::Signer{std::move(*phrase)},
        [](Model& m, Effects&, seed_lock::DoneResult r) { restore_stored(m, std::move(r)); },
        effects);
}

watch_only::Export export_of(const wallet::Wallet& wallet, bool include_login) {
    watch_only::Export out;
    out.network = wallet.network;
    for (const auto& [kind, account] : wallet.accounts)
        out.liquid.emplace(kind, account.descriptor);
    for (const auto& [kind, account] : wallet.btc_accounts)
        out.bitcoin.emplace(kind, account.descriptor);
    // Both conditions count: asking for the login of a wallet that has none leaves the field empty
    // and is no error.
    if (include_login && wallet.amp0_login) {
        const auto& login = *wallet.amp0_login;
        out.amp0 = watch_only::FileAmp0{login.amp_id, login.watch_only_user,
                                        login.watch_only_password.clone(), login.subaccount};
    }
    return out;
}

// The page is built new each time, so the login choice starts switched off and no earlier result
// shows.
void open_export(Model& model) {
    if (model.active_wallet() != nullptr) {
        model.settings_dialog = page::Export{};
    } else {
        model.settings_dialog = page::Menu{};
    }
}

// Fixed while busy, because `export_file_picked` reads the choice only after the file has been
// picked, and it should be the one in force when the save began.
void set_export_login(Model& model, bool include) {
    auto* page = page_if<page::Export>(model);
    if (page != nullptr && !page->busy) page->include_login = include;
}

void save_export(Model& model, Effects& effects) {
    auto* page = page_if<page::Export>(model);
    const auto id = model.active_wallet_id();
    const wallet::Wallet* active = model.active_wallet();
    if (page == nullptr || page->busy || !id || active == nullptr) return;
    // Only asks for a file name; nothing is written yet. A wallet with the stem "savings" is
    // offered "savings-watch-only.json".
    effects.push_back(effect::Ui{
        ui::effect::SaveFile{codec::to_utf8_lossy(model.dirs.wallets_dir.native()),
                             active->file_stem() + "-watch-only.json", ui::FileKind::Descriptors}});
    // Clears the last result, so an old path or error does not stand beside the new save.
    page->saved_to.reset();
    page->error.reset();
    page->busy = true;
    page->wallet = *id;
}

void export_file_picked(Model& model, const ui::OpenFileResult& result, Effects& effects) {
    auto* page = page_if<page::Export>(model);
    // Without a busy export page no save is waiting for this answer, and it is dropped.
    if (page == nullptr || !page->busy) return;
    const auto* chosen = std::get_if<ui::open_file_result::Success>(&result);
    // Found by the remembered id, so switching the active wallet while the file dialog is open
    // does not change what is exported. No id and an unknown id both give `end()`, which the next
    // test handles.
    const auto wallet = page->wallet ? model.wallets.find(*page->wallet) : model.wallets.end();
    if (chosen == nullptr || wallet == model.wallets.end()) {
        // Cancelled, or the wallet the name was proposed for is gone: back to idle, no message.
        *page = page::Export{std::nullopt, std::nullopt, page->include_login, false, std::nullopt};
        return;
    }
    const bool include_login = page->include_login;
    const base::Secret<std::string> json = export_of(wallet->second, include_login).to_json();
    const std::string path = chosen->file_name;
    // The page stays busy until `export_written` answers. The path and the login choice travel
    // with the request, so the answer describes this write.
    model.send_file_request(
        user_file::Write{path, base::Bytes(json.expose().begin(), json.expose().end()), true},
        [path, include_login](Model& m, Effects&, runtime::UserFileResult r) {
            export_written(m, path, include_login, std::move(r));
        },
        effects);
}

ui::SettingsPage export_view(const Model& model, const page::Export& page) {
    ui::settings_page::Export view;
    view.saved_to = page.saved_to;
    view.error = page.error;
    view.busy = page.busy;
    if (const wallet::Wallet* active = model.active_wallet()) {
        view.wallet_name = wallet_name(*active);
        // Built without the login whatever the page's choice is, so the view is made from
        // descriptors alone.
        const watch_only::Export shown = export_of(*active, false);
        // The casts in this loop and the next carry the enum's number over, so the wallet's
        // account kinds and the view's must keep the same values.
        for (const auto& [kind, descriptor] : shown.liquid) {
            view.rows.push_back(
                ui::DescriptorRow{descriptor.to_string(), static_cast<ui::Account>(kind)});
        }
        for (const auto& [kind, descriptor] : shown.bitcoin) {
            view.rows.push_back(ui::DescriptorRow{descriptor, static_cast<ui::BtcAccount>(kind)});
        }
        // The choice reaches the view only for a wallet that has a login; otherwise the field
        // keeps its default.
        if (active->amp0_login) view.include_login = page.include_login;
    }
    return view;
}

}  // namespace velmarin_desktop::model::settings_dialog
