/*
 * Builds the popup that offers the ways to add a wallet. `render` stacks the title, the options
 * and a Cancel button on a modal card, and `option` draws each choice as one clickable row. The
 * page keeps no state and does not close itself: a click only sends an AddWallet message to the
 * back end.
 */
#include "velmarin_desktop/ui/src/pages/add_wallet.h"

#include "velmarin_desktop/ui/src/backend.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::pages::add_wallet {

namespace ui = velmarin_desktop::ui;
namespace aw = velmarin_desktop::ui::add_wallet_msg;
using design::c;
using ui_kit::Align;
using ui_kit::Element;

namespace {

// Sizes are written as multiples of this: 0.75 gives a padding of 12 and 1.25 an icon size of 20.
constexpr float kRem = 16;

// Each instance is a plain function that wraps an empty `M` in the variant, so
// `make<aw::CreateNew>` fits the function pointer that `option` takes.
template <class M>
ui::UiAddWallet make() {
    return M{};
}

}  // namespace

Element option(std::string id, std::string_view icon, std::string_view title, std::string_view hint,
               ui::UiAddWallet (*message)()) {
    // A box rather than a kit button: a button shows one label, the option two lines.
    ui_kit::HoverStyle hover;
    hover.background = c(0x103652);
    hover.border_color = c(0x00C5FF);
    // The click handler copies the function pointer and calls it only on a click, so the message
    // is made afresh each time and nothing refers to this call's arguments. The views are copied
    // into strings for the same reason.
    return ui_kit::row()
        .with_id(std::move(id))
        .full_width()
        .items(Align::Center)
        .gap(0.75f * kRem)
        .padding(0.75f * kRem)
        .radius(12)
        .border(1, c(0x1C4A6B))
        .cursor(ui_kit::Cursor::Pointer)
        .hover(hover)
        .action([message] { backend::Backend::send(ui::msg::AddWallet{message()}); })
        .child(ui_kit::box()
                   .fixed()
                   .padding(0.5f * kRem)
                   .radius(10)
                   .background(c(0x103652))
                   .child(ui_kit::icon(std::string(icon), 1.25f * kRem).text_color(c(0x00C5FF))))
        .child(ui_kit::column()
                   .grow()
                   .min_width(0)
                   .gap(0.125f * kRem)
                   .child(ui_kit::text(std::string(title)).weight(500).text_color(c(0xFFFFFF)))
                   .child(widgets::hint(hint)));
}

// The texts are looked up on each call, so a new render picks up whatever `translate` returns by
// then. A further option needs its own id and a message type that converts to UiAddWallet.
Element render() {
    return widgets::modal_card(480)
        .child(widgets::modal_title("wallet-cards", translate("common.add_wallet")))
        .child(ui_kit::column()
                   .gap(0.5f * kRem)
                   .child(option("add-wallet-create", "sparkles",
                                 translate("common.create_new_wallet"),
                                 translate("add_wallet.hint.create"), make<aw::CreateNew>))
                   .child(option("add-wallet-import", "import",
                                 translate("add_wallet.import_existing"),
                                 translate("add_wallet.hint.import"), make<aw::ImportExisting>))
                   .child(option("add-wallet-jade", "usb", translate("common.connect_jade"),
                                 translate("add_wallet.hint.jade"), make<aw::ConnectJade>))
                   .child(option("add-wallet-watch-only", "eye",
                                 translate("add_wallet.watch_only.title"),
                                 translate("add_wallet.hint.watch_only"), make<aw::WatchOnly>)))
        .child(
            ui_kit::row()
                .justify(ui_kit::Justify::End)
                .child(ui_kit::button("add-wallet-cancel", translate("common.cancel")).action([] {
                    // Cancel is a message like the options' own, so whoever receives it decides
                    // what happens to the popup.
                    backend::Backend::send(ui::msg::AddWallet{aw::Cancel{}});
                })));
}

}  // namespace velmarin::pages::add_wallet
