// The recovery-phrase popup and its import editor. Words are read by the core's phrase rule
// (ui::phrase_words, ui::phrase_word): split at Unicode white space, lower-cased by the simple
// case mapping, the same rule for the editor's slots and the new wallet's word count.
//
// Setting the word input's text from code raises no event in the kit. The editor's operations
// still behave as if it did, after they are done: each one that sets the text hands the input's
// new text to the edit handler once it has finished, which stores the same text in the same slot
// again and so changes nothing.
#include "velmarin_desktop/ui/src/pages/review_mnemonic.h"

#include <algorithm>

#include "platform/base/src/assert.h"
#include "platform/base/src/secret.h"
#include "platform/ui_kit/src/desktop.h"
#include "velmarin_desktop/src/ui/address_kind.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/backend.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::pages::review_mnemonic {

namespace aw = velmarin_desktop::ui::add_wallet_msg;
using design::c;
using ui_kit::Align;
using ui_kit::Element;
using velmarin_wallet::network::Network;

namespace {

// Spacing unit in pixels; gaps and paddings below are fractions of it, so 0.5f * kRem is 8 pixels
// and 0.375f * kRem is 6.
constexpr float kRem = 16;
constexpr float kWordWidth = 118;
// Upper limit on the suggestion buttons drawn at once. The prefix "ab" begins ten BIP-39 words, so
// the first eight are offered and another letter is needed to reach the rest.
constexpr std::size_t kSuggestions = 8;
constexpr std::uint32_t kMuted = 0x8FB3CC;
constexpr std::uint32_t kAccent = 0x00C5FF;
constexpr std::uint32_t kInvalid = 0xFF7878;

// The network choices by radio index; Regtest is not offered.
constexpr std::array<Network, 2> kNetworks{Network::Mainnet, Network::Testnet};

// Overwrites the string's buffer before emptying it, because clear() by itself only resets the
// length and leaves the letters in memory.
void wipe(std::string& s) {
    // The whole capacity is overwritten, not just the current length: a slot that held a long word
    // and now holds a short one can still carry the old letters past its end. The capacity test
    // skips a string that has no buffer.
    if (s.capacity() > 0) base::secure_wipe(s.data(), s.capacity());
    s.clear();
}
// Each word is wiped before the vector is cleared, since clear() destroys the strings and their
// buffers could not be reached afterwards.
void wipe(std::vector<std::string>& words) {
    for (std::string& w : words) wipe(w);
    words.clear();
}

// Resizes the slots to `n`, wiping the words it drops.
void resize_slots(std::vector<std::string>& words, std::size_t n) {
    // Going from 24 to 12 wipes slots 12 to 23 before resize destroys them. Going from 12 to 24
    // the loop body never runs, and resize appends twelve empty strings.
    for (std::size_t i = n; i < words.size(); ++i) wipe(words[i]);
    words.resize(n);
}

// Tells a whole phrase from anything else by its length. Of the possible counts just 12 and 24
// pass, so 13 words or an empty text are refused; the words themselves are not checked here.
bool valid_count(std::size_t n) {
    return std::ranges::find(kWordCounts, n) != kWordCounts.end();
}

// What the edit handler would be handed had setting the text raised an event (see the top).
void text_was_set(AppView& view) {
    // Ends the chain that the editor's operations start. The input now shows one slot's text,
    // which does not count as 12 or 24 words, so word_text_changed takes its storing branch and
    // does not come back here.
    if (!view.review_form) return;
    const std::string text = view.review_form->word_input->text();
    word_text_changed(view, text);
}

// A whole phrase replaces every slot: the last one becomes current and the input shows it.
void replace_slots(ReviewForm& form, std::vector<std::string> words) {
    // The old words are wiped first, because the move assignment would otherwise release their
    // buffers with the letters still in them.
    wipe(form.words);
    form.words = std::move(words);
    // Needs a non-empty list: with no words, size() - 1 would wrap round to a huge index and
    // back() would be undefined. Both callers check valid_count first, so `current` becomes 11 or
    // 23.
    form.current = form.words.size() - 1;
    form.word_input->set_text(form.words.back());
}

// Decides whether Save can be pressed. At least one account must be ticked in both modes; after
// that a new wallet's field needs one word or more, while an import needs a BIP-39 word in every
// slot, so a single empty or misspelt slot keeps Save off.
bool save_enabled(const ReviewForm& form) {
    const ui::AccountFlags& a = form.accounts;
    const bool any = a.p2wpkh || a.p2sh_wpkh || a.amp0 || a.amp2 || a.btc_p2wpkh ||
                     a.btc_p2sh_wpkh || a.btc_p2tr;
    if (!any) return false;
    if (form.generated) {
        // The split is needed just for the emptiness test, so the resulting copies of the phrase
        // are wiped before returning.
        std::vector<std::string> words = ui::phrase_words(form.phrase_input->text());
        const bool some = !words.empty();
        wipe(words);
        return some;
    }
    return std::ranges::all_of(form.words,
                               [](const std::string& w) { return ui::is_bip39_word(w); });
}

// The checkbox of one account flag; a click changes only the form.
Element account_box(AppView& view, std::string id, std::string label, bool ui::AccountFlags::*flag,
                    bool enabled = true) {
    // The tick is read from the form at each draw, through the member pointer that also tells the
    // click handler which flag to write. One function thus serves all seven account flags.
    const bool checked = view.review_form && view.review_form->accounts.*flag;
    return ui_kit::checkbox(std::move(id), std::move(label), checked)
        .disabled(!enabled)
        .on_check([&view, flag](bool on) {
            // The handler runs later than the draw that made it, when the popup may have closed,
            // so the form is looked up again rather than captured.
            if (!view.review_form) return;
            view.review_form->accounts.*flag = on;
            view.redraw();
        });
}

// A wrapping row of `items`.
Element wrapping(std::vector<Element> items, float gap) {
    return ui_kit::row().wrap().gap(gap).children_from(std::move(items));
}

// Switching to Mainnet also clears amp2. Its box is disabled there, so a tick left over from
// Testnet could not be removed by hand, yet it would still count as a chosen account in
// save_enabled and go out with Save. A row outside the table is ignored.
void pick_network(AppView& view, std::size_t row) {
    if (!view.review_form || row >= kNetworks.size()) return;
    ReviewForm& f = *view.review_form;
    f.network = kNetworks[row];
    // AMP2 lives on the testnet only.
    if (kNetworks[row] != Network::Testnet) f.accounts.amp2 = false;
    view.redraw();
}

// Collects the form's current network, phrase and accounts into one message for the model. The
// form is left as it is; closing or replacing the popup is not done here.
void save(AppView& view) {
    if (!view.review_form) return;
    const ReviewForm& f = *view.review_form;
    // A new wallet's field goes as typed: the model judges it.
    ui::Secret phrase(f.generated ? f.phrase_input->text() : f.import_mnemonic());
    backend::Backend::send(
        ui::msg::AddWallet{aw::Import{f.network, std::move(phrase), f.accounts}});
}

}  // namespace

// Members are initialised in the order the struct declares them, so `words` is split from the
// page's phrase first. An empty phrase means import mode: `generated` is false and every slot
// starts empty.
ReviewForm::ReviewForm(AppView& view, const ui::page::ReviewMnemonic& value)
    : words(ui::phrase_words(value.mnemonic.expose())),
      page(value),
      phrase_input(ui_kit::TextInput::create(
          {.placeholder = {}, .multi_line = true, .min_rows = 3, .max_rows = 6, .undo = false})),
      word_input(ui_kit::TextInput::create(
          {.placeholder = translate("new_wallet.placeholder.word"), .undo = false})),
      accounts(value.accounts),
      generated(!value.mnemonic.expose().empty()),
      network(value.network) {
    // Rounds the slot count to one the editor supports: 0 to 12 words give 12 slots, and anything
    // above gives 24. A 15-word phrase gets nine empty slots at the end, and a 30-word one loses
    // its last six. It also guarantees that words.front() below exists.
    resize_slots(words, words.size() <= kWordCounts[0] ? kWordCounts[0] : kWordCounts[1]);
    phrase_input->set_text(value.mnemonic.expose());
    word_input->set_text(words.front());
    // The handlers find the form through the view, so they act on whatever form is current and
    // on none once the popup has gone.
    AppView* v = &view;
    // Enter and edits take different paths: an edit stores the text in the current slot at once,
    // and Enter works on what is stored there, so accept_word never reads the input itself.
    word_input->subscribe([v](const std::string& text) { word_text_changed(*v, text); });
    word_input->subscribe_enter([v](ui_kit::TextInput::Enter) { accept_word(*v); });
}

ReviewForm::~ReviewForm() {
    wipe(words);
}

// Empty slots are skipped without leaving a double space: "abandon", "", "zoo" gives "abandon
// zoo". The result is a plain string holding the phrase, which save() hands straight to a Secret.
// With every slot empty it is an empty string.
std::string ReviewForm::import_mnemonic() const {
    std::string out;
    for (const std::string& w : words) {
        if (w.empty()) continue;
        if (!out.empty()) out += ' ';
        out += w;
    }
    return out;
}

ReviewForm& form(AppView& view, const ui::UiPage& page) {
    const auto* review = std::get_if<ui::page::ReviewMnemonic>(&page);
    VM_ASSERT(review != nullptr, "review form is built from the review page only");
    // Equality of page values decides whether edits survive. Redrawing with an equal page keeps
    // the form and its edits; any difference rebuilds it, so references obtained from an earlier
    // call must not be kept across this one.
    if (!view.review_form || !(view.review_form->page == *review)) {
        // Runs the old form's destructor, which wipes its slots, before the new form is built.
        view.review_form.reset();
        view.review_form.emplace(view, *review);
    }
    return *view.review_form;
}

// Reached from typing, from pasting into the input and from text_was_set. The number of words
// picks the path: 12 or 24 replace all slots, whatever the present slot count, so 24 words put
// into a 12-slot editor enlarge it.
void word_text_changed(AppView& view, const std::string& text) {
    if (!view.review_form) return;
    ReviewForm& f = *view.review_form;
    // `text` may be the input's own, which setting the input's text replaces: read it first.
    std::vector<std::string> words = ui::phrase_words(text);
    if (valid_count(words.size())) {
        replace_slots(f, std::move(words));
        view.redraw();
        // Comes after the slots, the current index and the input agree with each other; the nested
        // call then stores the last word over itself.
        text_was_set(view);
        return;
    }
    wipe(words);
    // For text that is not a whole phrase, the new word replaces the slot's old one, which is
    // wiped first. Nothing checks it against the word list here: a half-typed word is stored too,
    // and the grid and the suggestions work from it.
    if (f.current < f.words.size()) {
        std::string word = ui::phrase_word(text);
        wipe(f.words[f.current]);
        f.words[f.current] = std::move(word);
    }
    view.redraw();
}

void accept_word(AppView& view) {
    if (!view.review_form) return;
    const ReviewForm& f = *view.review_form;
    if (f.current >= f.words.size()) return;
    // A copy is needed because fill_word wipes the current slot before it reads its argument; a
    // view of the slot itself would be blank by then.
    std::string w = f.words[f.current];
    // A complete word wins over longer ones that start with it. "act" also begins "action" and
    // "actor", so without this test it would have several matches and Enter would do nothing.
    if (ui::is_bip39_word(w)) {
        fill_word(view, w);
    } else if (!w.empty()) {
        const auto matches = ui::bip39_words_by_prefix(w);
        // "aban" leads to "abandon" alone and is completed; "ab" has ten matches, so Enter leaves
        // the slot as it is.
        if (matches.size() == 1) fill_word(view, matches.front());
    }
    wipe(w);
}

// `word` must not point into the current slot, which is wiped before it is read. Accepting a word
// and clicking a suggestion both end here.
void fill_word(AppView& view, std::string_view word) {
    if (!view.review_form) return;
    ReviewForm& f = *view.review_form;
    if (f.current >= f.words.size()) return;
    wipe(f.words[f.current]);
    f.words[f.current] = std::string(word);
    // On the last slot the index stays put, so the input goes on showing the word just placed
    // instead of moving past the end.
    if (f.current + 1 < f.words.size()) ++f.current;
    f.word_input->set_text(f.words[f.current]);
    f.word_input->focus();
    view.redraw();
    text_was_set(view);
}

// The slot being left needs no saving, since every edit was already stored by word_text_changed.
void select_word(AppView& view, std::size_t index) {
    if (!view.review_form) return;
    ReviewForm& f = *view.review_form;
    if (index >= f.words.size()) return;
    f.current = index;
    f.word_input->set_text(f.words[index]);
    f.word_input->focus();
    view.redraw();
    text_was_set(view);
}

void paste_phrase(AppView& view) {
    if (!view.review_form) return;
    std::optional<std::string> text = ui_kit::clipboard_text();
    if (!text) return;
    std::vector<std::string> words = ui::phrase_words(*text);
    // Wiped before the count is tested, so that both ways out of the function leave no plain copy
    // of the clipboard text in this string.
    wipe(*text);
    if (!valid_count(words.size())) {
        wipe(words);
        return;
    }
    replace_slots(*view.review_form, std::move(words));
    view.redraw();
    text_was_set(view);
}

void set_word_count(AppView& view, std::size_t row) {
    if (!view.review_form || row >= kWordCounts.size()) return;
    ReviewForm& f = *view.review_form;
    const std::size_t n = kWordCounts[row];
    if (n == f.words.size()) return;
    resize_slots(f.words, n);
    // Shrinking can leave the current index beyond the end. With slot 17 current, going from 24 to
    // 12 makes slot 11 current and shows its word; with slot 5 current the input is not touched,
    // and the edit handler need not be run.
    const bool moved = f.current >= n;
    if (moved) {
        f.current = n - 1;
        f.word_input->set_text(f.words[f.current]);
    }
    view.redraw();
    if (moved) text_was_set(view);
}

// Redrawn from the slots every time, so a word's colour follows each keystroke. The click handler
// holds the index, not the word, and select_word checks it again in case the slots have shrunk
// since.
Element word_grid(AppView& view, const ReviewForm& form) {
    std::vector<Element> buttons;
    for (std::size_t i = 0; i < form.words.size(); ++i) {
        const std::string& w = form.words[i];
        const std::uint32_t tone = w.empty() ? kMuted : ui::is_bip39_word(w) ? 0xFFFFFF : kInvalid;
        const bool current = i == form.current;
        ui_kit::HoverStyle hover;
        hover.border_color = c(kAccent);
        Element button =
            ui_kit::row()
                .with_id(ui_kit::element_id("review-word", i))
                .width(kWordWidth)
                .fixed()
                .height(32)
                .items(Align::Center)
                .gap(0.375f * kRem)
                .padding(0, 0.5f * kRem)
                .radius(8)
                .border(1, current ? c(kAccent) : c(0x1C4A6B))
                .cursor(ui_kit::Cursor::Pointer)
                .hover(hover)
                .action([&view, i] { select_word(view, i); })
                .child(ui_kit::text(std::to_string(i + 1))
                           .no_wrap()
                           .text_size(12)
                           .text_color(c(kMuted)))
                .child(ui_kit::text(w).ellipsis().grow().min_width(0).text_size(13).text_color(
                    c(tone)));
        if (current) button.background(c(0x103652));
        buttons.push_back(std::move(button));
    }
    return wrapping(std::move(buttons), 0.5f * kRem).with_id("review-words");
}

std::optional<Element> suggestions(AppView& view, const ReviewForm& form) {
    if (form.current >= form.words.size()) return std::nullopt;
    const std::string& w = form.words[form.current];
    if (w.empty()) return std::nullopt;
    const auto matches = ui::bip39_words_by_prefix(w);
    // A single match equal to the text has nothing left to complete. A full word that also begins
    // longer ones, such as "act", still gets its suggestions.
    if (matches.empty() || (matches.size() == 1 && matches.front() == w)) return std::nullopt;
    std::vector<Element> buttons;
    for (std::size_t i = 0; i < std::min(kSuggestions, matches.size()); ++i) {
        // Each button owns a copy of its word, because the click comes after `matches` has gone.
        const std::string word(matches[i]);
        buttons.push_back(ui_kit::button("review-suggest-" + word, word)
                              .sized(ui_kit::ButtonSize::Small)
                              .action([&view, word] { fill_word(view, word); }));
    }
    return wrapping(std::move(buttons), 0.5f * kRem).with_id("review-suggestions");
}

Element import_editor(AppView& view, const ReviewForm& form) {
    const std::size_t count = form.words.size();
    // Counts slots that hold a BIP-39 word, not merely non-empty ones, so the hint reaches "12 of
    // 12" exactly when save_enabled accepts the words.
    const auto filled = std::ranges::count_if(
        form.words, [](const std::string& w) { return ui::is_bip39_word(w); });
    std::vector<std::string> labels;
    for (std::size_t n : kWordCounts) {
        labels.push_back(translate("new_wallet.word_count", {{"count", std::to_string(n)}}));
    }
    const auto selected =
        static_cast<std::size_t>(std::ranges::find(kWordCounts, count) - kWordCounts.begin());
    return ui_kit::column()
        .with_id("review-editor")
        .gap(0.75f * kRem)
        .child(ui_kit::row()
                   .items(Align::Center)
                   .justify(ui_kit::Justify::Between)
                   .child(ui_kit::radio_group("review-word-count", std::move(labels), selected)
                              .row_dir()
                              .gap(kRem)
                              .on_pick([&view](std::size_t row) { set_word_count(view, row); }))
                   .child(widgets::hint(translate("new_wallet.words_filled",
                                                  {{"filled", std::to_string(filled)},
                                                   {"count", std::to_string(count)}}))
                              .with_id("review-words-filled")))
        .child(word_grid(view, form))
        .child(ui_kit::column()
                   .gap(0.5f * kRem)
                   .child(widgets::kicker(translate("new_wallet.label.word_number",
                                                    {{"number", std::to_string(form.current + 1)}}))
                              .with_id("review-word-number"))
                   .child(ui_kit::row()
                              .items(Align::Center)
                              .gap(0.5f * kRem)
                              .child(ui_kit::text_input(form.word_input)
                                         .with_id("review-word-entry")
                                         .grow()
                                         .min_width(0))
                              .child(ui_kit::button("review-paste", "")
                                         .with_icon("clipboard-paste")
                                         .with_tooltip(translate("new_wallet.paste_phrase"))
                                         .action([&view] { paste_phrase(view); }))))
        .child(suggestions(view, form));
}

Element render(AppView& view, const ui::UiPage& page) {
    // Fetches or rebuilds the form before anything is drawn, so everything below reads state that
    // belongs to this page.
    const ReviewForm& f = form(view, page);
    Element card =
        widgets::modal_card(560)
            .child(widgets::modal_title(
                "key-round", translate(f.generated ? "new_wallet.title" : "common.import_wallet")))
            .child(widgets::hint(
                translate(f.generated ? "new_wallet.intro.generated" : "new_wallet.intro.import")));
    if (f.generated) {
        std::vector<std::string> words = ui::phrase_words(f.phrase_input->text());
        const std::size_t count = words.size();
        wipe(words);
        card.child(
            ui_kit::column()
                .gap(0.5f * kRem)
                .child(ui_kit::row()
                           .items(Align::Center)
                           .justify(ui_kit::Justify::Between)
                           .child(widgets::kicker(translate("new_wallet.label.phrase")))
                           .child(widgets::hint(translate("new_wallet.word_count",
                                                          {{"count", std::to_string(count)}}))
                                      .with_id("review-word-count-hint")))
                .child(ui_kit::text_input(f.phrase_input).with_id("review-phrase").mono()));
    } else {
        card.child(import_editor(view, f));
    }

    // A network outside the table gives index 2, one past the last row. The bounds test below then
    // leaves the radios unselected; the labels must stay in the order of kNetworks, as the picked
    // row indexes it.
    const auto network_row =
        static_cast<std::size_t>(std::ranges::find(kNetworks, f.network) - kNetworks.begin());
    card.child(
        ui_kit::column()
            .gap(0.5f * kRem)
            .child(widgets::kicker(translate("common.network")))
            .child(ui_kit::radio_group(
                       "review-network", {"Liquid", "Liquid Testnet"},
                       network_row < kNetworks.size() ? std::optional(network_row) : std::nullopt)
                       .row_dir()
                       .gap(kRem)
                       .on_pick([&view](std::size_t row) { pick_network(view, row); })));

    using F = ui::AccountFlags;
    const F& a = f.accounts;
    std::vector<Element> liquid;
    liquid.push_back(account_box(view, "review-p2wpkh", "Native SegWit (P2WPKH)", &F::p2wpkh));
    liquid.push_back(
        account_box(view, "review-p2sh-wpkh", "Nested SegWit (P2SH-P2WPKH)", &F::p2sh_wpkh));
    liquid.push_back(
        account_box(view, "review-amp0", translate("new_wallet.account.amp0"), &F::amp0));
    // Enabled on Testnet alone, in step with pick_network, which clears the flag on leaving it.
    liquid.push_back(account_box(view, "review-amp2", translate("new_wallet.account.amp2"),
                                 &F::amp2, f.network == Network::Testnet));
    Element accounts = ui_kit::column()
                           .gap(0.5f * kRem)
                           .child(widgets::kicker(translate("common.accounts")))
                           .child(wrapping(std::move(liquid), 0.75f * kRem));
    if (a.amp0)
        accounts.child(
            widgets::hint(translate("new_wallet.hint.amp0")).with_id("review-amp0-hint"));
    if (a.amp2)
        accounts.child(
            widgets::hint(translate("new_wallet.hint.amp2")).with_id("review-amp2-hint"));
    if (!(a.p2wpkh || a.p2sh_wpkh || a.amp0 || a.amp2 || a.btc_p2wpkh || a.btc_p2sh_wpkh ||
          a.btc_p2tr)) {
        accounts.child(ui_kit::text(translate("new_wallet.error.no_account"))
                           .with_id("review-no-account")
                           .text_size(12)
                           .text_color(c(0xFF7878)));
    }
    card.child(std::move(accounts));

    std::vector<Element> bitcoin;
    bitcoin.push_back(
        account_box(view, "review-btc-p2wpkh", "Native SegWit (BIP84)", &F::btc_p2wpkh));
    bitcoin.push_back(
        account_box(view, "review-btc-p2sh-wpkh", "Nested SegWit (BIP49)", &F::btc_p2sh_wpkh));
    bitcoin.push_back(account_box(view, "review-btc-p2tr", "Taproot (BIP86)", &F::btc_p2tr));
    card.child(ui_kit::column()
                   .gap(0.5f * kRem)
                   .child(widgets::kicker(translate("new_wallet.label.bitcoin_accounts")))
                   .child(wrapping(std::move(bitcoin), 0.75f * kRem)));

    // Evaluated once per draw and used both for the disabled look and inside the click handler, so
    // the button acts on the state it was drawn with.
    const bool can_save = save_enabled(f);
    return std::move(card).child(
        ui_kit::row()
            .gap(0.5f * kRem)
            .justify(ui_kit::Justify::End)
            .child(ui_kit::button("review-cancel", translate("common.cancel")).action([] {
                backend::Backend::send(ui::msg::AddWallet{aw::Cancel{}});
            }))
            .child(ui_kit::button("review-save", translate("new_wallet.button.save"))
                       .with_icon("file-down")
                       .with_variant(ui_kit::ButtonVariant::Primary)
                       .disabled(!can_save)
                       .action([&view, can_save] {
                           if (can_save) save(view);
                       })));
}

}  // namespace velmarin::pages::review_mnemonic
