/*
 * Keeps an input field's text and passes it both ways: program changes go to the bound widget,
 * user edits to the subscribers.
 */
#include "platform/ui_kit/src/text_input.h"

#include <openssl/crypto.h>

namespace ui_kit {
namespace {

// OPENSSL_cleanse is used because a plain memset before freeing may be optimised away.
void wipe(std::string& s) {
    if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}

}  // namespace

TextInput::~TextInput() {
    wipe(text_);
}

void TextInput::set_text(std::string text) {
    wipe(text_);
    text_ = std::move(text);
    if (binding_) binding_->show_text(text_);
}

void TextInput::set_placeholder(std::string placeholder) {
    options_.placeholder = std::move(placeholder);
    if (binding_) binding_->show_placeholder(options_.placeholder);
}

void TextInput::subscribe(std::function<void(const std::string&)> handler) {
    subscribers_.push_back(std::move(handler));
}

void TextInput::subscribe_enter(std::function<void(Enter)> handler) {
    enter_subscribers_.push_back(std::move(handler));
}

void TextInput::focus() {
    if (binding_) {
        binding_->take_focus();
    } else {
        // With no widget bound, the request waits until take_focus_request collects it.
        focus_wanted_ = true;
    }
}

void TextInput::user_pressed_enter(Enter key) {
    // A handler may subscribe anew; the ones of this press are those subscribed before it.
    const auto handlers = enter_subscribers_;
    for (const auto& handler : handlers) handler(key);
}

void TextInput::user_edited(std::string text) {
    // Wiped before the assignment, which could otherwise free the old buffer with the text still
    // in it.
    wipe(text_);
    text_ = std::move(text);
    for (const auto& handler : subscribers_) handler(text_);
}

}  // namespace ui_kit
