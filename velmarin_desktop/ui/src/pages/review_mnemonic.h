// The wizard's recovery-phrase popup: the new phrase to write down (new-wallet mode) or the
// word-by-word editor of a phrase to import (import mode), the network and the accounts, Save
// and Cancel. Every choice stays in the form on the root view until Save sends it; a new page
// value from the model rebuilds the form and drops the edits.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui_kit/src/element.h"
#include "velmarin_desktop/src/ui/page.h"

namespace velmarin::app_view {
class AppView;
}

namespace velmarin::pages::review_mnemonic {

namespace ui = velmarin_desktop::ui;
using app_view::AppView;

// The editor's word counts, by radio index.
inline constexpr std::array<std::size_t, 2> kWordCounts{12, 24};

// The popup's state between renders. The slots, the two inputs and the page copy hold phrase
// words: the inputs keep no undo history and wipe their text when the form goes, the slots are
// wiped with the form, and the page copy keeps the phrase as a Secret.
struct ReviewForm {
    // Builds the form of `page`: the phrase input showing its phrase, 12 or 24 slots from it (12
    // empty ones for an import), the word input showing the first slot and handing its edits and
    // Enter to the editor for as long as it lives, slot 0 current, the page's accounts and
    // network.
    ReviewForm(AppView& view, const ui::page::ReviewMnemonic& page);
    ~ReviewForm();
    ReviewForm(ReviewForm&&) = default;
    ReviewForm& operator=(ReviewForm&&) = default;

    // The non-empty slots in order, joined by single spaces: the phrase an import sends.
    std::string import_mnemonic() const;

    std::vector<std::string> words;  // always 12 or 24
    ui::page::ReviewMnemonic page;   // the value the form was built from
    std::shared_ptr<ui_kit::TextInput> phrase_input;
    // Its edit and Enter handlers, subscribed by the constructor, are the form's subscription:
    // the input holds them for its life.
    std::shared_ptr<ui_kit::TextInput> word_input;
    std::size_t current = 0;
    ui::AccountFlags accounts;
    bool generated = false;  // new-wallet mode: the page came with a phrase
    velmarin_wallet::network::Network network = velmarin_wallet::network::Network::Mainnet;
};

// The 560-pixel card of a ReviewMnemonic page, drawn from the form.
ui_kit::Element render(AppView& view, const ui::UiPage& page);
// The view's form, built anew unless the one it holds was built from an equal page value.
// `page` must be a ReviewMnemonic page (asserted).
ReviewForm& form(AppView& view, const ui::UiPage& page);

// Import mode's phrase section: the word-count radios and the filled hint, the word grid, the
// word input with the paste button, and the suggestions.
ui_kit::Element import_editor(AppView& view, const ReviewForm& form);
// One 118-pixel button per slot: its number, then its text, white when a BIP-39 word, red when
// not, muted when empty; the current slot framed in the accent colour.
ui_kit::Element word_grid(AppView& view, const ReviewForm& form);
// The first 8 words that start with the current slot's text; none when the slot is empty, no
// word starts with it, or its one match is the text itself.
std::optional<ui_kit::Element> suggestions(AppView& view, const ReviewForm& form);

// The word input's edit: 12 or 24 words fill every slot; any other text, trimmed and
// lower-cased, becomes the current slot.
void word_text_changed(AppView& view, const std::string& text);
// Enter: takes the current slot's word, or the one word it is a prefix of.
void accept_word(AppView& view);
// Puts `word` in the current slot and moves to the next one, focusing the input.
void fill_word(AppView& view, std::string_view word);
// Makes slot `index` current, focusing the input.
void select_word(AppView& view, std::size_t index);
// Takes a whole 12- or 24-word phrase from the clipboard; anything else changes nothing.
void paste_phrase(AppView& view);
// The word-count radio `row`: the slots grow with empty ones or shrink, dropping their words.
void set_word_count(AppView& view, std::size_t row);

}  // namespace velmarin::pages::review_mnemonic
