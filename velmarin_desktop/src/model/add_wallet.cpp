/*
 * Runs the wizard by replacing the model's `state` with the next step and collecting outcomes and
 * effects for the caller. Page messages enter through `update`; `open_file_res`, `file_read`,
 * `seed_locked` and `save_file_res` bring back answers and ignore one the current step is not
 * waiting for. A phrase passes through import, the optional PIN and, if chosen, the AMP0 set-up
 * before the save dialog, while a watch-only set goes straight there. The PIN, AMP0 and save steps
 * carry their origin so that the wizard can step back to it. `view` builds the pages from the
 * state and keeps nothing of its own.
 */
#include "velmarin_desktop/src/model/add_wallet.h"

#include <filesystem>
#include <utility>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/assert.h"
#include "platform/base/src/overloaded.h"
#include "platform/codec/src/utf8.h"
#include "platform/crypto/src/random.h"
#include "velmarin_wallet/src/account.h"

namespace velmarin_desktop::model::add_wallet {

namespace {

namespace msg = ui::add_wallet_msg;
namespace watch_only = velmarin_wallet::watch_only;
namespace wallet_file = velmarin_wallet::wallet_file;

// Entropy of a new phrase: 128 bits give 12 words.
constexpr std::size_t kNewPhraseEntropy = 16;

// The words are handed over as an rvalue from the temporary, so this conversion asks for no
// further plain copy of the phrase.
ui::Secret phrase_text(const bitcoin::Mnemonic& mnemonic) {
    auto words = mnemonic.phrase();
    return ui::Secret(std::move(words.expose_mut()));
}

ui::AnyAccount ui_account(const watch_only::AccountKind& kind) {
    return std::visit(base::Overloaded{
                          [](velmarin_wallet::account::Account a) -> ui::AnyAccount {
                              return static_cast<ui::Account>(a);
                          },
                          [](velmarin_wallet::account::BtcAccount a) -> ui::AnyAccount {
                              return static_cast<ui::BtcAccount>(a);
                          },
                      },
                      kind);
}

// Why `text` is not UTF-8: the offset of its first ill-formed byte.
std::optional<std::string> utf8_problem(std::string_view text) {
    // `at` stays on the start of a sequence because each pass skips a whole one. For the bytes 61
    // C3 A9 FF it takes the values 0, 1 and 3, and the result is "invalid UTF-8 at byte 3". Empty
    // text has no problem.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = codec::utf8_sequence_length(text.substr(at));
        // A length of 0 marks an ill-formed sequence; without the return the loop would stay at
        // the same offset for good.
        if (length == 0) return "invalid UTF-8 at byte " + std::to_string(at);
        at += length;
    }
    return std::nullopt;
}

// The phrase step stores no network, so the page is given Mainnet. The network the wallet is built
// for arrives with the `Import` message.
ui::page::ReviewMnemonic review_page(const ui::Secret& phrase, const AccountFlags& accounts) {
    return {.mnemonic = phrase,
            .accounts = accounts,
            .network = velmarin_wallet::network::Network::Mainnet};
}

// Draws the step that a later one came from, as the page beneath it. The watch-only page is passed
// `busy` as true here, since its step is parked inside the origin and `watch_only_step` no longer
// finds it.
ui::UiPage origin_page(const Origin& origin) {
    return std::visit(
        base::Overloaded{
            [](const origin::Phrase& o) -> ui::UiPage { return review_page(o.phrase, o.accounts); },
            [](const origin::Jade& o) -> ui::UiPage {
                return ui::page::JadeAccounts{
                    .accounts = o.accounts, .network = o.network, .exporting = false};
            },
            [](const origin::WatchOnly& o) -> ui::UiPage { return watch_only_page(*o.step, true); },
        },
        origin);
}

// An `Uninit` device comes out as neither initialised nor locked, while `Unsaved` and `Locked`
// both give initialised and locked. A device that reports no `efusemac` gets a translated
// placeholder as its id.
ui::page::JadeDetails jade_details(const velmarin_wallet::jade::protocol::VersionInfo& info) {
    using velmarin_wallet::jade::protocol::JadeState;
    return {
        .firmware = info.jade_version,
        .device_id = info.efusemac.value_or(texts::add_wallet::label::unknown_device_id()),
        .initialised = info.jade_state != JadeState::Uninit,
        .locked = info.jade_state == JadeState::Unsaved || info.jade_state == JadeState::Locked};
}

}  // namespace

// A flag added to `AccountFlags` has to be copied here as well, or the builders see that member's
// default instead of the user's choice.
velmarin_wallet::account::AccountSelection selection(const AccountFlags& f) {
    return {.p2wpkh = f.p2wpkh,
            .p2sh_wpkh = f.p2sh_wpkh,
            .amp0 = f.amp0,
            .amp2 = f.amp2,
            .btc_p2wpkh = f.btc_p2wpkh,
            .btc_p2sh_wpkh = f.btc_p2sh_wpkh,
            .btc_p2tr = f.btc_p2tr};
}

AccountFlags default_accounts() {
    AccountFlags flags;
    flags.p2wpkh = true;
    flags.p2sh_wpkh = true;
    return flags;
}

NewWallet clone(const NewWallet& wallet) {
    // The phrase and the locked seed are duplicated through their own `clone`; the last overload
    // copies the other signers. A new signer type that cannot be copied stops the build here until
    // it gets its own case.
    auto signer = std::visit(
        base::Overloaded{
            [](const bitcoin::Mnemonic& m) -> wallet_file::Signer { return m.clone(); },
            [](const wallet_file::LockedSeed& s) -> wallet_file::Signer { return s.clone(); },
            [](const auto& other) -> wallet_file::Signer { return other; },
        },
        wallet.signer);
    return NewWallet{.amp0 = wallet.amp0 ? std::optional(wallet.amp0->clone()) : std::nullopt,
                     .signer = std::move(signer),
                     .accounts = wallet.accounts,
                     .btc_accounts = wallet.btc_accounts,
                     .network = wallet.network};
}

// The result replaces `parsed` as a whole, so no account, problem or wallet of the previous input
// lingers. The typed text is left alone while a file takes precedence, which lets it come back
// once the file is cleared.
void WatchOnlyStep::parse() {
    parsed = watch_only::parse(file ? std::string_view(file->second.expose()) : text);
}

std::string watch_only_problem(const watch_only::Problem& problem) {
    namespace t = texts::add_wallet::watch_only;
    namespace p = watch_only::problem;
    // There is no catch-all case, so a new kind of problem fails to compile until it has a text.
    return std::visit(
        base::Overloaded{
            [](const p::PrivateKey& e) { return t::private_key({.line = e.line}); },
            [](const p::Invalid& e) { return t::invalid({.line = e.line, .err = e.error}); },
            [](const p::Unsupported& e) { return t::unsupported({.line = e.line}); },
            [](const p::SingleChain& e) { return t::single_chain({.line = e.line}); },
            [](const p::Amp0NeedsFile& e) { return t::amp0_needs_file({.line = e.line}); },
            [](const p::Duplicate& e) { return t::duplicate({.line = e.line}); },
            [](const p::OtherNetwork& e) { return t::other_network({.line = e.line}); },
            [](const p::BadFile& e) { return t::bad_file({.err = e.text}); },
            [](const p::NewerFile& e) { return t::newer_file({.version = e.version}); },
        },
        problem);
}

std::string watch_only_note(const watch_only::Note& note) {
    namespace t = texts::add_wallet::watch_only;
    return std::visit(
        base::Overloaded{
            [](const watch_only::note::UnknownAccount& n) {
                return t::unknown_account({.name = n.name});
            },
            [](const watch_only::note::Amp0WithoutLogin&) { return t::amp0_without_login(); },
        },
        note);
}

ui::page::WatchOnly watch_only_page(const WatchOnlyStep& step, bool busy) {
    ui::page::WatchOnly page;
    for (const auto& kind : step.parsed.found) page.accounts.push_back(ui_account(kind));
    // A read failure belongs to the step and not to the parse result, so it is listed beside the
    // parser's problems, ahead of them.
    if (step.file_error) page.problems.push_back(*step.file_error);
    for (const auto& problem : step.parsed.problems) {
        page.problems.push_back(watch_only_problem(problem));
    }
    for (const auto& note : step.parsed.notes) page.notes.push_back(watch_only_note(note));
    if (step.file) page.file_name = step.file->first;
    // This is the same condition that `on_watch_only` checks before saving, so the page and the
    // handler agree on when a wallet is ready.
    page.savable = step.parsed.wallet.has_value();
    page.busy = busy || step.busy;
    page.network = step.parsed.network;
    return page;
}

Model Model::make(const std::filesystem::path& wallets_dir,
                  std::optional<velmarin_types::proxy_address::ProxyAddress> proxy) {
    // A fresh model starts in `state::Choose`, because a default-constructed variant holds its
    // first alternative. Reordering `State` would change the opening step.
    Model model;
    model.wallets_dir = codec::to_utf8_lossy(wallets_dir.native());
    model.proxy = std::move(proxy);
    return model;
}

// The exchange leaves an empty list behind, so an outcome is handed over once even when several
// calls follow each other.
Outcomes Model::take_outcomes() {
    return std::exchange(outcomes, {});
}

// Branches may return early from their lambda; the outcomes are still handed over at the end,
// together with any left from earlier calls that returned none.
Outcomes Model::update(const ui::UiAddWallet& message, std::chrono::system_clock::time_point now,
                       Effects& effects) {
    std::visit(base::Overloaded{
                   [&](const msg::Cancel&) { on_cancel(effects); },
                   [&](const msg::CreateNew&) {
                       auto entropy =
                           base::Secret<base::Bytes>(crypto::random_bytes(kNewPhraseEntropy));
                       auto mnemonic = bitcoin::Mnemonic::from_entropy(entropy.expose());
                       // Holds because 16 bytes is one of the entropy lengths BIP39 accepts;
                       // changing `kNewPhraseEntropy` to another length, such as 15, would trip
                       // it.
                       VM_ASSERT(mnemonic.has_value(), "must not fail");
                       // No wallet exists yet: the phrase is only put up for review, and
                       // `on_import` parses what the page sends back, just as for an imported
                       // phrase.
                       state = state::Phrase{phrase_text(*mnemonic), default_accounts()};
                   },
                   [&](const msg::ImportExisting&) {
                       state = state::Phrase{ui::Secret{}, default_accounts()};
                   },
                   [&](const msg::Import& m) { on_import(m); },
                   [&](const msg::SetPin& m) { on_set_pin(m); },
                   [&](const msg::SkipPin&) {
                       auto* pin = std::get_if<state::Pin>(&state);
                       // A lock request that is already out must be answered first, since
                       // `seed_locked` expects to find the PIN step still in place.
                       if (pin == nullptr || pin->step.busy) return;
                       // The step is moved out before `state` is assigned, as the assignment
                       // destroys it and leaves `pin` dangling. `Choose` merely fills the gap
                       // until `after_pin` sets the next state. The wallet keeps the plain phrase
                       // as its signer.
                       PinStep step = std::move(pin->step);
                       state = state::Choose{};
                       after_pin(std::move(step), effects);
                   },
                   [&](const msg::ConnectJade&) { on_jade_message(message, now, effects); },
                   [&](const msg::RescanJade&) { on_jade_message(message, now, effects); },
                   [&](const msg::SelectJade&) { on_jade_message(message, now, effects); },
                   [&](const msg::JadeUnlock&) { on_jade_message(message, now, effects); },
                   [&](const msg::JadeExport&) { on_jade_message(message, now, effects); },
                   [&](const auto&) { on_watch_only(message, effects); },
               },
               message);
    return take_outcomes();
}

void Model::on_cancel(Effects& effects) {
    // Taking the old state out first lets the branches assign `state` freely while they still read
    // the old step. A branch that does nothing thereby returns to `Choose`, which is what the
    // phrase and watch-only steps do.
    State taken = std::exchange(state, state::Choose{});
    std::visit(base::Overloaded{
                   [&](state::Choose&) { outcomes.emplace_back(outcome::Close{}); },
                   [&](state::Phrase&) {},
                   [&](state::WatchOnly&) {},
                   [&](state::Jade& jade) {
                       // Cancelling backs out of the Jade in two stages: a later step returns to
                       // the scan, and the scan itself drops the link and returns to `Choose`.
                       if (std::holds_alternative<jade_step::Scanning>(jade.step)) {
                           pinserver_request.reset();
                           if (link) std::move(*std::exchange(link, std::nullopt)).close(effects);
                       } else {
                           go_scan(effects);
                       }
                   },
                   [&](state::Pin& pin) {
                       if (pin.step.busy) {
                           // Puts the step back, since the lock's answer is still due. `pin`
                           // refers into `taken`, so nothing may use it after this move.
                           state = std::move(taken);
                           return;
                       }
                       go_origin(std::move(pin.step.origin), effects);
                   },
                   [&](state::Amp0& amp0) {
                       // The client is stopped while its step is still alive, and its last effects
                       // are carried out before `amp0_ws` is reset and the origin is moved away.
                       if (amp0.step.amp0) {
                           velmarin_wallet::amp0::Effects last;
                           amp0.step.amp0->stop(last);
                           process_amp0_effects(std::move(last), effects);
                       }
                       amp0_ws.reset();
                       go_origin(std::move(amp0.step.origin), effects);
                   },
                   [&](state::Save&) { state = std::move(taken); },
               },
               taken);
}

void Model::on_import(const msg::Import& m) {
    namespace account = velmarin_wallet::account;
    // `state` is not touched until all the checks below have passed, so a failure reports an error
    // and leaves the user on the current page.
    auto mnemonic = bitcoin::Mnemonic::parse(m.edited_mnemonic.expose());
    if (!mnemonic) {
        outcomes.emplace_back(outcome::Error{
            texts::add_wallet::error::invalid_mnemonic({.err = mnemonic.error().what()})});
        return;
    }
    auto signer = account::sw_signer(m.network, *mnemonic);
    if (!signer) {
        outcomes.emplace_back(outcome::Error{signer.error().what()});
        return;
    }
    const auto chosen = selection(m.accounts);
    auto liquid = account::build_descriptors(*signer, m.network, chosen);
    if (!liquid) {
        outcomes.emplace_back(outcome::Error{liquid.error().what()});
        return;
    }
    auto bitcoin_accounts = account::build_btc_descriptors(*signer, m.network, chosen);
    if (!bitcoin_accounts) {
        outcomes.emplace_back(outcome::Error{bitcoin_accounts.error().what()});
        return;
    }
    // The AMP0 flag is enough by itself, because that account is set up later, from `after_pin`.
    // With just `amp0` chosen the import goes on even if both lists are empty; with no flag and
    // two empty lists it stops here.
    if (liquid->empty() && !m.accounts.amp0 && bitcoin_accounts->empty()) {
        outcomes.emplace_back(outcome::Error{texts::add_wallet::error::no_account_selected()});
        return;
    }
    // The phrase is kept twice: the wallet's copy may be replaced by a locked seed, while the one
    // in `PinStep` remains for the lock request and the AMP0 signer.
    NewWallet wallet{.amp0 = std::nullopt,
                     .signer = mnemonic->clone(),
                     .accounts = std::move(*liquid),
                     .btc_accounts = std::move(*bitcoin_accounts),
                     .network = m.network};
    // Taken from the parsed mnemonic rather than the typed text, so stepping back shows the
    // accepted words. It must precede the move of `*mnemonic` below.
    Origin from = origin::Phrase{phrase_text(*mnemonic), m.accounts};
    state = state::Pin{PinStep{.wallet = std::move(wallet),
                               .error = std::nullopt,
                               .origin = std::move(from),
                               .mnemonic = std::move(*mnemonic),
                               .busy = false}};
}

void Model::on_set_pin(const msg::SetPin& m) {
    auto* pin = std::get_if<state::Pin>(&state);
    if (pin == nullptr || pin->step.busy) return;
    // A value here is the reason the PIN was turned down. It is shown on the PIN page, and no lock
    // is requested.
    if (auto rejected = seed_lock::check_new_pin(m.pin.expose(), m.confirm.expose())) {
        pin->step.error = std::move(*rejected);
        return;
    }
    pin->step.error.reset();
    // `busy` blocks a second PIN, a skip and a cancel until the answer arrives, and `seed_locked`
    // accepts an answer only while it is set.
    pin->step.busy = true;
    outcomes.emplace_back(outcome::LockSeed{m.pin, pin->step.mnemonic.clone()});
}

// The pointer is borrowed from `state` and is null in any other step. It must not be used once the
// step has been moved or dropped.
WatchOnlyStep* Model::watch_only_step() {
    auto* step = std::get_if<state::WatchOnly>(&state);
    return step == nullptr ? nullptr : step->step.get();
}

void Model::on_watch_only(const ui::UiAddWallet& message, Effects& effects) {
    if (std::holds_alternative<msg::WatchOnly>(message)) {
        // Starts from an empty step, so text or a file from an earlier visit is gone.
        state = state::WatchOnly{std::make_unique<WatchOnlyStep>()};
        return;
    }
    WatchOnlyStep* step = watch_only_step();
    if (step == nullptr) return;
    // Typing is handled ahead of the busy check, so text entered while a dialog or read is pending
    // is not lost. With a file open it is stored without parsing, as the result would still come
    // from the file.
    if (const auto* typed = std::get_if<msg::WatchOnlyText>(&message)) {
        step->text = typed->text;
        if (!step->file) step->parse();
        return;
    }
    if (step->busy) return;
    if (std::holds_alternative<msg::WatchOnlyOpenFile>(message)) {
        // Stays set across both the dialog and the read: `open_file_res` clears it if no file was
        // chosen, otherwise `file_read` does.
        step->busy = true;
        step->file_error.reset();
        effects.emplace_back(effect::Ui{ui::effect::OpenFile{ui::FileKind::Descriptors}});
    } else if (std::holds_alternative<msg::WatchOnlyClearFile>(message)) {
        step->file.reset();
        step->file_error.reset();
        // With the file gone this parses the typed text again, so the page falls back to what was
        // entered before.
        step->parse();
    } else if (std::holds_alternative<msg::WatchOnlySave>(message)) {
        const auto& parsed = step->parsed.wallet;
        if (!parsed) return;
        std::optional<wallet_file::Amp0Account> login;
        // The login is rebuilt member by member because its password has to be cloned; the step
        // keeps its own for a return to the page.
        if (parsed->amp0) {
            login =
                wallet_file::Amp0Account{parsed->amp0->amp_id, parsed->amp0->username,
                                         parsed->amp0->password.clone(), parsed->amp0->subaccount};
        }
        NewWallet wallet{.amp0 = std::move(login),
                         .signer = wallet_file::WatchOnly{},
                         .accounts = parsed->liquid,
                         .btc_accounts = parsed->bitcoin,
                         .network = parsed->network};
        // The wallet is complete by now, as `parsed` refers into the step. The step is then moved
        // into the origin before `go_save` overwrites `state`, so it survives for the way back.
        auto held = std::move(std::get<state::WatchOnly>(state).step);
        go_save(std::move(wallet), origin::WatchOnly{std::move(held)}, effects);
    }
}

Outcomes Model::open_file_res(const ui::OpenFileResult& result) {
    WatchOnlyStep* step = watch_only_step();
    // An answer for a step that has been left, or that asked for nothing, is dropped.
    if (step == nullptr || !step->busy) return take_outcomes();
    if (const auto* chosen = std::get_if<ui::open_file_result::Success>(&result)) {
        // `busy` remains set, since the read requested here is still to come.
        outcomes.emplace_back(outcome::ReadFile{chosen->file_name});
    } else {
        step->busy = false;
    }
    return take_outcomes();
}

Outcomes Model::file_read(const std::string& path, runtime::UserFileResult result) {
    WatchOnlyStep* step = watch_only_step();
    if (step == nullptr || !step->busy) return take_outcomes();
    step->busy = false;
    const std::filesystem::path as_path(path);
    std::string name = codec::to_utf8_lossy(as_path.filename().native());
    // A path that ends in a separator has no file name: for "/tmp/" the whole path is shown
    // instead.
    if (name.empty()) name = path;
    std::optional<std::string> failure;
    if (!result) {
        failure = std::move(result).error();
    } else {
        base::Secret<std::string> contents(std::string(result->begin(), result->end()));
        // The raw bytes may hold a password, so they are overwritten once copied into the secret
        // string. The copy has to come first.
        base::secure_wipe(result->data(), result->size());
        // Checked before the step is changed, so a file that is not UTF-8 leaves an earlier file
        // and its parse result in place and only sets `file_error`.
        failure = utf8_problem(contents.expose());
        if (!failure) {
            step->file.emplace(std::move(name), std::move(contents));
            step->file_error.reset();
            step->parse();
            return take_outcomes();
        }
    }
    step->file_error = texts::add_wallet::watch_only::read_failed({.file = name, .err = *failure});
    return take_outcomes();
}

void Model::go_scan(Effects& effects) {
    pinserver_request.reset();
    // `link` is emptied before the old link is closed, so the model no longer holds it while
    // `close` adds its effects.
    if (link) std::move(*std::exchange(link, std::nullopt)).close(effects);
    state = state::Jade{jade_step::Scanning{}};
    // A scan that is still running is not started twice; the new scanning step simply waits with
    // an empty device list.
    if (!scanning) {
        scanning = true;
        effects.emplace_back(effect::ScanJade{});
    }
}

void Model::go_origin(Origin from, Effects& effects) {
    std::visit(base::Overloaded{
                   [&](origin::Phrase& o) {
                       state = state::Phrase{std::move(o.phrase), o.accounts};
                   },
                   [&](origin::WatchOnly& o) { state = state::WatchOnly{std::move(o.step)}; },
                   [&](origin::Jade& o) {
                       // The accounts page needs a connected device to export from. If the link is
                       // gone, the chosen accounts are given up and the search starts over.
                       if (!link) {
                           go_scan(effects);
                           return;
                       }
                       state = state::Jade{
                           jade_step::Accounts{std::move(o.device_id), o.accounts, o.network}};
                   },
               },
               from);
}

void Model::go_save(NewWallet wallet, Origin from, Effects& effects) {
    // Read before `from` is moved into the state below.
    const bool watch = std::holds_alternative<origin::WatchOnly>(from);
    effects.emplace_back(
        effect::Ui{ui::effect::SaveFile{.directory = wallets_dir,
                                        .proposed_name = watch ? "watch-only.vmk" : "wallet.vmk",
                                        .kind = ui::FileKind::Wallet}});
    // `saving` is false while the dialog is open, which is what lets `save_file_res` accept its
    // result.
    state = state::Save{std::move(from), std::move(wallet), false};
}

// Reached with the PIN skipped or the seed locked. An AMP0 account must first be set up on the
// service; any other wallet can be saved at once.
void Model::after_pin(PinStep step, Effects& effects) {
    const auto* phrase = std::get_if<origin::Phrase>(&step.origin);
    if (phrase != nullptr && phrase->accounts.amp0) {
        // Built from the step's own mnemonic, because `wallet.signer` may already be a locked seed
        // that cannot sign.
        auto signer = std::make_unique<velmarin_wallet::amp0::sw_signer::SwSigner>(
            step.mnemonic, step.wallet.network);
        // Fetched in a statement of its own because the call below moves `signer` away, and the
        // order in which arguments are evaluated is not fixed.
        auto data = signer->signer_data();
        start_amp0_setup(std::move(step.wallet), std::move(data),
                         amp0_signer::Software{std::move(signer)}, std::move(step.origin), effects);
        return;
    }
    go_save(std::move(step.wallet), std::move(step.origin), effects);
}

Outcomes Model::seed_locked(seed_lock::LockResult result, Effects& effects) {
    auto* pin = std::get_if<state::Pin>(&state);
    if (pin == nullptr || !pin->step.busy) return take_outcomes();
    if (!result) {
        // The user stays on the PIN page with the reason and may try again or skip the PIN.
        pin->step.busy = false;
        pin->step.error = result.error().what();
        return take_outcomes();
    }
    PinStep step = std::move(pin->step);
    state = state::Choose{};
    // From here on the wallet to be saved carries the locked seed in place of the plain phrase.
    step.wallet.signer = std::move(*result);
    after_pin(std::move(step), effects);
    return take_outcomes();
}

Outcomes Model::save_file_res(const ui::OpenFileResult& result, Effects& effects) {
    auto* save = std::get_if<state::Save>(&state);
    // Once a path has been accepted a further dialog result is ignored, so one wallet is not sent
    // for writing twice.
    if (save == nullptr || save->saving) return take_outcomes();
    if (const auto* chosen = std::get_if<ui::open_file_result::Success>(&result)) {
        save->saving = true;
        // The outcome gets its own copy, secrets included, while the step keeps its wallet and
        // origin in case the write fails.
        outcomes.emplace_back(outcome::SaveWallet{chosen->file_name, clone(save->wallet)});
        return take_outcomes();
    }
    // No file was chosen, so the wizard returns to the origin and the built wallet is dropped. For
    // a phrase that means going through the import and PIN steps again.
    Origin from = std::move(save->origin);
    state = state::Choose{};
    go_origin(std::move(from), effects);
    return take_outcomes();
}

Outcomes Model::save_failed(std::string text, Effects& effects) {
    // The step back happens only if a write was under way; the error is reported in either case.
    if (auto* save = std::get_if<state::Save>(&state); save != nullptr && save->saving) {
        Origin from = std::move(save->origin);
        state = state::Choose{};
        go_origin(std::move(from), effects);
    }
    outcomes.emplace_back(outcome::Error{std::move(text)});
    return take_outcomes();
}

// Gives up the Jade link and the AMP0 client, which need effects to close down properly. `state`
// is not reset to `Choose`.
void Model::shutdown(Effects& effects) {
    pinserver_request.reset();
    if (link) std::move(*std::exchange(link, std::nullopt)).close(effects);
    stop_amp0(effects);
}

ui::Pages Model::view() const {
    // The pages form a stack with the wizard's first page at the bottom. For a PIN after a phrase
    // it holds `AddWallet`, `ReviewMnemonic` and `NewWalletPin`; at the save step the last of
    // these is gone.
    ui::Pages pages{ui::page::AddWallet{}};
    std::visit(
        base::Overloaded{
            [](const state::Choose&) {},
            [&](const state::Phrase& s) { pages.emplace_back(review_page(s.phrase, s.accounts)); },
            [&](const state::Jade& s) {
                // The name belongs to the link and not to the step, so it is empty when no link is
                // held.
                const std::string name = link ? link->name : std::string();
                std::visit(
                    base::Overloaded{
                        [&](const jade_step::Scanning& j) {
                            // The devices and error come from the step, but `scanning` is the
                            // model's flag, since a scan can outlast the step that began it.
                            pages.emplace_back(ui::page::ConnectJade{
                                .devices = j.devices, .error = j.error, .scanning = scanning});
                        },
                        [&](const jade_step::Connecting&) {
                            pages.emplace_back(
                                ui::page::JadeDevice{.name = name,
                                                     .networks = {},
                                                     .details = std::nullopt,
                                                     .busy = ui::page::JadeBusy::Connecting});
                        },
                        [&](const jade_step::Info& j) {
                            pages.emplace_back(
                                ui::page::JadeDevice{.name = name,
                                                     .networks = j.networks,
                                                     .details = jade_details(j.info),
                                                     .busy = ui::page::JadeBusy::None});
                        },
                        [&](const jade_step::Unlocking& j) {
                            // The same page as for `Info`, with the details kept on show; just the
                            // busy mark differs while the device is being unlocked.
                            pages.emplace_back(
                                ui::page::JadeDevice{.name = name,
                                                     .networks = j.networks,
                                                     .details = jade_details(j.info),
                                                     .busy = ui::page::JadeBusy::Unlocking});
                        },
                        [&](const jade_step::Accounts& j) {
                            pages.emplace_back(ui::page::JadeAccounts{
                                .accounts = j.accounts, .network = j.network, .exporting = false});
                        },
                        [&](const jade_step::Exporting& j) {
                            pages.emplace_back(ui::page::JadeAccounts{
                                .accounts = j.accounts, .network = j.network, .exporting = true});
                        },
                    },
                    s.step);
            },
            [&](const state::WatchOnly& s) { pages.emplace_back(watch_only_page(*s.step, false)); },
            [&](const state::Pin& s) {
                // The origin goes beneath the PIN page, so the user still sees where the wallet
                // came from.
                pages.push_back(origin_page(s.step.origin));
                pages.emplace_back(
                    ui::page::NewWalletPin{.error = s.step.error, .busy = s.step.busy});
            },
            [&](const state::Amp0& s) {
                pages.push_back(origin_page(s.step.origin));
                pages.emplace_back(ui::page::Amp0Setup{.error = s.step.error});
            },
            [&](const state::Save& s) { pages.push_back(origin_page(s.origin)); },
        },
        state);
    return pages;
}

}  // namespace velmarin_desktop::model::add_wallet
