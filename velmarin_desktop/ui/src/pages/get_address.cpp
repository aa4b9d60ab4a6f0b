/*
 * Turns each account the model offers into a button with a hint below it, and turns a click into
 * one message to the model. The two choice_of overloads supply the id and texts, choice_block
 * builds the element, and render stacks the blocks in the order of the given lists. Nothing is
 * kept between renders: the lists and the ready flag are passed in each time.
 */
#include "velmarin_desktop/ui/src/pages/get_address.h"

#include <string>
#include <utility>

#include "velmarin_desktop/src/ui/msg.h"
#include "velmarin_desktop/ui/src/backend.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::pages::get_address {

using ui_kit::Element;

namespace {

constexpr float kRem = 16;

// Select messages and Close both convert to UiGetAddress, so every button here goes through this
// one wrapper.
void send(ui::UiGetAddress message) {
    backend::Backend::send(ui::msg::GetAddress{std::move(message)});
}

// The element id, the title and the hint key of a choice. The account kinds' own names are the
// same in every language; the AMP titles are translated.
struct Choice {
    // Must differ between the two account kinds, as both can be on screen at once: P2wpkh gives
    // "account-p2wpkh" in one overload and "btc-account-p2wpkh" in the other.
    std::string id;
    std::string title;
    // Still a key, unlike the title, which is ready to show; choice_block translates it.
    std::string hint;
};

Choice choice_of(ui::Account account) {
    switch (account) {
        case ui::Account::P2wpkh:
            return {"account-p2wpkh", "Native SegWit (P2WPKH)", "receive.hint.native_segwit"};
        case ui::Account::P2shWpkh:
            return {"account-p2sh-wpkh", "Nested SegWit (P2SH-P2WPKH)",
                    "receive.hint.nested_segwit"};
        case ui::Account::Amp0:
            return {"account-amp0", translate("receive.account.amp0"), "receive.hint.amp0"};
        case ui::Account::Amp2:
            return {"account-amp2", translate("receive.account.amp2"), "receive.hint.amp2"};
    }
    // Reached only by a value outside the enumerators. Without a default case, compilers can warn
    // when a new account kind is not handled above.
    return {};
}

Choice choice_of(ui::BtcAccount account) {
    switch (account) {
        case ui::BtcAccount::P2wpkh:
            return {"btc-account-p2wpkh", "Bitcoin Native SegWit (BIP84)",
                    "receive.hint.native_segwit"};
        case ui::BtcAccount::P2shWpkh:
            return {"btc-account-p2sh-wpkh", "Bitcoin Nested SegWit (BIP49)",
                    "receive.hint.nested_segwit"};
        case ui::BtcAccount::P2tr:
            return {"btc-account-p2tr", "Bitcoin Taproot (BIP86)", "receive.hint.taproot"};
    }
    return {};
}

Element choice_block(Choice choice, bool ready, ui::UiGetAddress message) {
    // Only the title is moved out of the choice, as its hint is still read below. The handler
    // keeps its own message and sends a copy, so it works for more than one click.
    return ui_kit::column()
        .gap(0.25f * kRem)
        .child(ui_kit::button(choice.id, std::move(choice.title))
                   .full_width()
                   .disabled(!ready)
                   .busy_if(!ready)
                   .action([message = std::move(message)] { send(message); }))
        .child(widgets::hint(translate(choice.hint)));
}

}  // namespace

Element account_button(ui::Account account, bool ready) {
    return choice_block(choice_of(account), ready, ui::get_address_msg::SelectAccount{account});
}

Element btc_account_button(ui::BtcAccount account, bool ready) {
    return choice_block(choice_of(account), ready, ui::get_address_msg::SelectBtcAccount{account});
}

Element render(bool ready, const std::vector<ui::Account>& accounts,
               const std::vector<ui::BtcAccount>& btc_accounts) {
    // With both lists empty this column stays empty and the card offers only Cancel.
    Element choices = ui_kit::column().with_id("get-address-choices").gap(kRem);
    for (ui::Account account : accounts) choices.child(account_button(account, ready));
    for (ui::BtcAccount account : btc_accounts) choices.child(btc_account_button(account, ready));
    return widgets::modal_card(440)
        .child(widgets::modal_title("qr-code", translate("common.receive")))
        .child(widgets::hint(translate("receive.hint.choose_account")))
        .child(std::move(choices))
        .child(
            ui_kit::row()
                .gap(0.5f * kRem)
                .justify(ui_kit::Justify::End)
                .padding(ui_kit::Edges{0.5f * kRem, 0, 0, 0})
                .child(ui_kit::button("get-address-cancel", translate("common.cancel")).action([] {
                    send(ui::page_msg::Close{});
                })));
}

}  // namespace velmarin::pages::get_address
