// The frame of the main page: toolbar, banner, welcome screen, and the choice of the wallet and
// of the content shown beside the rail.
#include <algorithm>

#include "platform/ui_kit/src/theme.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/backend.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/images.h"
#include "velmarin_desktop/ui/src/pages/main.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::pages::main {

using design::c;
using ui_kit::Align;
using ui_kit::Edges;
using ui_kit::Justify;
using velmarin_wallet::network::Network;

namespace {

namespace msg = ui::main_msg;

// The welcome screen's wizard buttons open the wizard first, then choose its branch.
void start_wizard(ui::UiAddWallet branch) {
    // The two messages differ in kind: the first belongs to the main page, the second to the
    // wizard itself. Swapped, the branch would be chosen in a wizard that has not been asked for
    // yet.
    send(msg::AddWallet{});
    backend::Backend::send(ui::msg::AddWallet{std::move(branch)});
}

// The shared look of the toolbar's buttons. The action is left to the caller, and an empty label
// gives a button with an icon only, as for Settings.
Element toolbar_button(std::string id, std::string label, std::string icon) {
    return ui_kit::button(std::move(id), std::move(label))
        .with_icon(std::move(icon))
        .with_variant(ui_kit::ButtonVariant::Flat)
        .sized(ui_kit::ButtonSize::Small);
}

// The width is fixed so that the welcome screen's buttons line up whatever the length of the
// translated labels. picture_button repeats the 300 by 46, so the two must change together.
Element large_button(std::string id, std::string label, ui_kit::ButtonVariant variant) {
    return ui_kit::button(std::move(id), std::move(label))
        .with_variant(variant)
        .sized(ui_kit::ButtonSize::Large)
        .width(300)
        .height(46);
}

// An outlined large button whose content is a picture and a text, which the kit's buttons (icon
// and label) cannot hold: a box in the outlined button's colours.
Element picture_button(std::string id, std::shared_ptr<const ui_kit::Image> picture,
                       std::string label, ui_kit::Handler on_click) {
    // Radius and colours are read from the theme at each build, so the box follows the kit's own
    // outlined buttons when the theme changes.
    const ui_kit::ThemeConfig& theme = ui_kit::theme();
    ui_kit::HoverStyle hover;
    hover.background = theme.color("button.secondary.hover.background");
    return ui_kit::row()
        .with_id(std::move(id))
        .width(300)
        .height(46)
        .fixed()
        .centered()
        .gap(8)
        .radius(theme.radius)
        .border(1, theme.color("input.border"))
        .text_color(theme.color("button.secondary.foreground"))
        .cursor(ui_kit::Cursor::Pointer)
        .hover(hover)
        .action(std::move(on_click))
        .child(ui_kit::image(std::move(picture), 18, 18))
        .child(ui_kit::text(std::move(label)).no_wrap());
}

Element banner(std::string text) {
    return ui_kit::box()
        .with_id("test-network-banner")
        .full_width()
        .fixed()
        .padding(Edges{8, 16, 8, 16})
        .background(c(0xC8102E))
        .child(ui_kit::text(std::move(text))
                   .with_id("test-network-banner-text")
                   .text_size(14)
                   .text_color(c(0xFFFFFF)));
}

// Chooses what stands beside the rail. No content, or a page of another kind, falls through to the
// wallet page. final_highlight tests the same three kinds to mark the rail's row, so a new kind of
// content page has to be added in both places.
Element content_element(app_view::AppView& view, const ui::page::Main& page, std::size_t shown,
                        const ui::UiPage* content) {
    if (content) {
        // Only the kind is tested here, because the markets page takes the whole page variant and
        // unpacks it itself; the other two take their unpacked page.
        if (std::holds_alternative<ui::page::Markets>(*content)) {
            return pages::markets::render(view, *content);
        }
        if (const auto* addresses = std::get_if<ui::page::Addresses>(content)) {
            return pages::addresses::render(view, *addresses);
        }
        if (const auto* transactions = std::get_if<ui::page::Transactions>(content)) {
            return pages::transactions::render(view, *transactions);
        }
    }
    // The index is not checked here: `shown` must come from shown_wallet, which keeps it below the
    // number of wallets.
    return wallet_page(view, page.wallets[shown], page.balances, page.portfolio, page.pending,
                       page.amp0, page.amp2, page.watch_only);
}

}  // namespace

// Wraps the message in the core's Main case, so the handlers on this page name only the inner
// message.
void send(ui::UiMsgMain message) {
    backend::Backend::send(ui::msg::Main{std::move(message)});
}

std::optional<std::size_t> shown_wallet(std::size_t count, std::optional<std::uint32_t> selected) {
    // Tested first because `count - 1` is unsigned: with no wallets it would wrap round to a huge
    // number and the clamp below would let any selection through.
    if (count == 0) return std::nullopt;
    // With 3 wallets, a selection of 1 stays 1, a stale 7 becomes 2, and no selection becomes 0.
    // The type is spelled out because the two arguments may differ in width.
    return std::min<std::size_t>(selected.value_or(0), count - 1);
}

std::uint32_t final_highlight(std::uint32_t highlight, const ui::UiPage* content) {
    // Popups win over the content page: row 2 stays 2 above a markets page, while row 0 with that
    // page becomes 4. The null test also guards the dereferences below.
    if (highlight != kWalletRow || !content) return highlight;
    if (std::holds_alternative<ui::page::Transactions>(*content)) return kTransactionsRow;
    if (std::holds_alternative<ui::page::Addresses>(*content)) return kAddressesRow;
    if (std::holds_alternative<ui::page::Markets>(*content)) return kMarketsRow;
    return highlight;
}

std::optional<std::string> banner_text(std::optional<Network> network) {
    if (!network || *network == Network::Mainnet) return std::nullopt;
    // Mainnet has already returned, so only two networks are left and one test tells them apart. A
    // network added to the enumeration would be announced as "Liquid Testnet" until it gets a case
    // here.
    const std::string_view name = *network == Network::Regtest ? "Regtest" : "Liquid Testnet";
    return translate("main.test_network_banner", {{"network", name}});
}

Element toolbar_actions(bool has_wallet, bool watch_only) {
    Element actions = ui_kit::row().with_id("toolbar-actions").items(Align::Center).gap(4);
    if (has_wallet) {
        Element send_button =
            toolbar_button("toolbar-send", translate("common.send"), "arrow-up-right").action([] {
                send(msg::SendTx{});
            });
        // Send stays visible for a watch-only wallet, and the tooltip tells why it is disabled.
        // Receive below is not restricted, since showing an address needs no signing key.
        if (watch_only) send_button.disabled().with_tooltip(translate("main.watch_only.send"));
        actions.child(std::move(send_button));
        actions.child(
            toolbar_button("toolbar-receive", translate("common.receive"), "arrow-down-left")
                .action([] { send(msg::GetAddress{}); }));
    }
    actions.child(
        toolbar_button("toolbar-import", translate("main.toolbar.import"), "import").action([] {
            send(msg::AddWallet{});
        }));
    actions.child(
        toolbar_button("toolbar-settings", "", "settings").action([] { send(msg::Settings{}); }));
    return actions;
}

Element first_launch() {
    using ui::add_wallet_msg::ConnectJade;
    using ui::add_wallet_msg::CreateNew;
    using ui::add_wallet_msg::ImportExisting;
    // Three of the buttons go through start_wizard and so send two messages each. Opening a wallet
    // file is no branch of the wizard and sends a single message of the main page.
    return ui_kit::column()
        .with_id("first-launch")
        .grow()
        .min_height(0)
        .full_width()
        .centered()
        .gap(12)
        .child(
            ui_kit::box()
                .padding(Edges{0, 0, 16, 0})
                .child(ui_kit::image(images::logo::image(), 96, 96).with_id("first-launch-logo")))
        .child(ui_kit::text(translate("main.welcome.title"))
                   .with_id("first-launch-title")
                   .no_wrap()
                   .text_size(26)
                   .text_color(c(0xFFFFFF)))
        .child(ui_kit::box()
                   .padding(Edges{0, 0, 24, 0})
                   .child(ui_kit::text(translate("main.welcome.tagline"))
                              .with_id("first-launch-tagline")
                              .no_wrap()
                              .text_size(14)
                              .text_color(c(0x8FB3CC))))
        .child(large_button("first-launch-create", translate("common.create_new_wallet"),
                            ui_kit::ButtonVariant::Primary)
                   .action([] { start_wizard(CreateNew{}); }))
        .child(large_button("first-launch-import", translate("common.import_wallet"),
                            ui_kit::ButtonVariant::Outlined)
                   .action([] { start_wizard(ImportExisting{}); }))
        .child(picture_button("first-launch-jade", images::jade::image(),
                              translate("main.welcome.connect_jade"),
                              [] { start_wizard(ConnectJade{}); }))
        .child(ui_kit::box()
                   .padding(Edges{16, 0, 0, 0})
                   .child(ui_kit::button("first-launch-open",
                                         translate("main.welcome.open_wallet_file"))
                              .with_icon("folder-open")
                              .with_variant(ui_kit::ButtonVariant::Flat)
                              .sized(ui_kit::ButtonSize::Medium)
                              .action([] { send(msg::OpenWallet{}); })));
}

Element render(app_view::AppView& view, const ui::page::Main& page, std::uint32_t highlight,
               const ui::UiPage* content) {
    // This one result decides the toolbar's wallet buttons, the choice between welcome screen and
    // body, and the wallet marked and shown. Using `page.selected` directly in any of these could
    // make them disagree when the selection is missing or too large.
    const std::optional<std::size_t> shown = shown_wallet(page.wallets.size(), page.selected);
    Element frame = ui_kit::column()
                        .with_id("main-page")
                        .grow()
                        .min_height(0)
                        .full_width()
                        .background(c(0x06182B))
                        .child(ui_kit::row()
                                   .with_id("toolbar")
                                   .full_width()
                                   .height(38)
                                   .fixed()
                                   .padding(Edges{0, 16, 0, 16})
                                   .items(Align::Center)
                                   .justify(Justify::End)
                                   .background(c(0x04121F))
                                   .border(Edges{0, 0, 1, 0}, c(0x14344E))
                                   .child(toolbar_actions(shown.has_value(), page.watch_only)));
    // Added before the test for an open wallet, so the banner follows the page's network alone and
    // also stands above the welcome screen when a network is set.
    if (auto text = banner_text(page.network)) frame.child(banner(std::move(*text)));
    // Has to stay ahead of the code below, which dereferences `shown` for both the rail and the
    // content.
    if (!shown) return std::move(frame).child(first_launch());

    // An absent network compares unequal to Mainnet, so an unknown network counts as not mainnet
    // here and the rail is told not to show the Ostrelle row.
    const bool mainnet = page.network == Network::Mainnet;
    // The rail's highlight and the content are derived from the same `content` pointer, which
    // keeps the marked row and the page beside it in step.
    return std::move(frame).child(
        ui_kit::row()
            .with_id("main-body")
            .grow()
            .min_height(0)
            .full_width()
            .child(rail(page.wallets, *shown, final_highlight(highlight, content), mainnet,
                        page.server_connected, page.liquid_error, page.btc_status))
            .child(content_element(view, page, *shown, content)));
}

}  // namespace velmarin::pages::main
