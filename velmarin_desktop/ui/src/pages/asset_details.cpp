/*
 * Builds the details card of one asset as a stack of sections, each made by its own function from
 * the same page data. Values arrive as ready text or are put into words here, and optional ones
 * leave their row, button or section out. The view is needed for two things, looking up the icon
 * and showing the notice after a copy. Closing the card and opening the market go to the backend
 * as messages, while copying and opening the explorer are done on this side.
 */
#include "velmarin_desktop/ui/src/pages/asset_details.h"

#include "platform/ui_kit/src/desktop.h"
#include "platform/ui_kit/src/host.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/backend.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::pages::asset_details {

namespace ui = velmarin_desktop::ui;
using design::c;
using ui_kit::Align;
using ui_kit::Element;

namespace {

// Base length for the gaps: 0.25f * kRem is 4 and 0.75f * kRem is 12.
constexpr float kRem = 16;

// Wraps the popup's enum in the message type the backend takes, so the buttons need to name just
// the action.
void send(ui::UiAssetDetails m) {
    backend::Backend::send(ui::msg::AssetDetails{m});
}

Element header(app_view::AppView& view, const ui::page::AssetDetails& page) {
    // find leaves the map unchanged when the icon is missing; the header then passes a null image
    // and still reserves the icon's place through asset_icon.
    const auto image = view.images.find(page.icon);
    // The name takes the free width and is cut when too long, so the ticker and the close button
    // keep their place at the right.
    return ui_kit::row()
        .with_id("asset-details-header")
        .items(Align::Center)
        .gap(0.75f * kRem)
        .child(widgets::asset_icon(image == view.images.end() ? nullptr : image->second, 36))
        .child(ui_kit::text(page.name)
                   .with_id("asset-details-name")
                   .grow()
                   .min_width(0)
                   .ellipsis()
                   .text_size(21)
                   .text_color(c(0xFFFFFF)))
        .child(widgets::pill(page.ticker).with_id("asset-details-ticker"))
        .child(ui_kit::button("asset-details-close", "")
                   .with_icon("x")
                   .with_variant(ui_kit::ButtonVariant::Flat)
                   .sized(ui_kit::ButtonSize::Small)
                   .with_tooltip(translate("common.close"))
                   .action([] { send(ui::UiAssetDetails::Close); }));
}

// The balance and its value are shown as the page gives them; no amount is calculated or rounded
// here.
Element balance(const ui::page::AssetDetails& page) {
    Element panel = ui_kit::column()
                        .with_id("asset-details-balance")
                        .gap(0.25f * kRem)
                        .padding(12)
                        .background(c(0x103652))
                        .border(1, c(0x1C4A6B))
                        .radius(10)
                        .child(widgets::kicker(translate("asset_details.label.in_wallet")))
                        .child(ui_kit::text(page.balance)
                                   .with_id("asset-details-amount")
                                   .text_size(21)
                                   .text_color(c(0xFFFFFF)));
    // Without a value the line is left out, so a missing price is not mistaken for a value of
    // zero.
    if (page.value) {
        panel.child(ui_kit::text(*page.value)
                        .with_id("asset-details-value")
                        .text_size(13)
                        .text_color(c(0x8FB3CC)));
    }
    return panel;
}

Element details(const ui::page::AssetDetails& page) {
    // A precision of 8 is turned into "8" and filled into the translated decimals text.
    Element list =
        ui_kit::column()
            .with_id("asset-details-list")
            .gap(0.5f * kRem)
            .child(row(translate("asset_details.label.ticker"), page.ticker))
            // The one label of the card that stays English in every language.
            .child(row("Precision", translate("asset_details.label.decimals",
                                              {{"precision", std::to_string(page.precision)}})));
    // The issuer's domain comes last because it may be missing, and leaving it out then shifts no
    // other row.
    if (page.domain) list.child(row(translate("asset_details.label.issuer_domain"), *page.domain));
    return list;
}

Element asset_id(app_view::AppView& view, const ui::page::AssetDetails& page) {
    // One string serves both the text shown and the copy action, so what is copied is exactly what
    // is displayed.
    std::string id = page.asset_id.to_string();
    // An asset id has no spaces to break at, so wrap_anywhere lets it run over several lines in
    // full instead of overflowing the card.
    return ui_kit::column()
        .gap(0.5f * kRem)
        .child(widgets::kicker(translate("asset_details.label.asset_id")))
        .child(ui_kit::row()
                   .items(Align::Center)
                   .gap(0.75f * kRem)
                   .child(ui_kit::text(id)
                              .with_id("asset-details-id")
                              .grow()
                              .min_width(0)
                              .mono()
                              .wrap_anywhere()
                              .text_size(13)
                              .text_color(c(0xFFFFFF)))
                   .child(ui_kit::button("asset-details-copy", "")
                              .with_icon("copy")
                              .with_variant(ui_kit::ButtonVariant::Flat)
                              .sized(ui_kit::ButtonSize::Small)
                              .with_tooltip(translate("asset_details.button.copy_asset_id"))
                              .action([&view, id] {
                                  // The action holds its own copy of the id and does not touch the
                                  // page, which may have been replaced by the time of the click.
                                  ui_kit::copy_text(id);
                                  view.notice(ui_kit::NoticeKind::Success,
                                              translate("asset_details.note.asset_id_copied"));
                              })));
}

// Nothing when the supply is unavailable.
std::optional<Element> supply(const ui::page::AssetDetails& page) {
    // Returning no element, rather than an empty column, keeps the card from getting a blank
    // section with a heading. render passes the optional straight to child.
    if (std::holds_alternative<ui::page::SupplyUnavailable>(page.supply)) return std::nullopt;
    Element section = ui_kit::column()
                          .with_id("asset-details-supply")
                          .gap(0.5f * kRem)
                          .child(widgets::kicker(translate("asset_details.label.supply")));
    const auto* amounts = std::get_if<ui::page::SupplyAmounts>(&page.supply);
    // Whatever is neither unavailable nor a set of amounts is taken as still loading, so a further
    // state added to the variant would also end up here.
    if (!amounts) {
        return std::move(section).child(
            widgets::hint(translate("asset_details.status.loading_supply"))
                .with_id("asset-details-supply-loading"));
    }
    // Capturing the page by reference is enough because the lambda is used up within this
    // function. An amount "100" with ticker "ABC" becomes "100 ABC".
    auto with_ticker = [&page](const std::string& amount) { return amount + " " + page.ticker; };
    section
        .child(row(translate("asset_details.label.circulating"), with_ticker(amounts->circulating)))
        .child(row(translate("asset_details.label.issued"), with_ticker(amounts->issued)))
        .child(row(translate("asset_details.label.burned"), with_ticker(amounts->burned)));
    // Reached just when there are amounts, since the loading case has returned above; the hint
    // qualifies the figures and would mean nothing without them.
    if (page.blinded_issuances) {
        section.child(widgets::hint(translate("asset_details.hint.blinded_issuances"))
                          .with_id("asset-details-blinded"));
    }
    return section;
}

Element footer(const ui::page::AssetDetails& page) {
    Element buttons = ui_kit::row()
                          .with_id("asset-details-footer")
                          .gap(0.5f * kRem)
                          .justify(ui_kit::Justify::End);
    // The market is merely tested for presence. OpenMarket carries no asset, so the receiver has
    // to know which one the popup is showing.
    if (page.market) {
        buttons.child(
            ui_kit::button("asset-details-market", translate("asset_details.button.show_market"))
                .with_icon("chart-candlestick")
                .action([] { send(ui::UiAssetDetails::OpenMarket); }));
    }
    if (page.explorer_url) {
        // The address is copied out of the page into the action, so the button still works after
        // the page data has changed.
        buttons.child(ui_kit::button("asset-details-explorer", translate("common.open_in_explorer"))
                          .with_icon("external-link")
                          .action([url = *page.explorer_url] { ui_kit::open_url(url); }));
    }
    // Done sends the same Close as the button in the header, so a change to closing has to cover
    // both.
    return std::move(buttons).child(ui_kit::button("asset-details-done", translate("common.done"))
                                        .with_variant(ui_kit::ButtonVariant::Primary)
                                        .action([] { send(ui::UiAssetDetails::Close); }));
}

}  // namespace

// The label keeps its 130 pixels even when space is short, so the values of successive rows start
// at the same place. Both views are copied into strings because the element outlives the call.
Element row(std::string_view label, std::string_view value) {
    return ui_kit::row()
        .items(Align::Center)
        .gap(0.75f * kRem)
        .child(ui_kit::text(std::string(label))
                   .width(130)
                   .no_shrink()
                   .text_size(13)
                   .text_color(c(0x8FB3CC)))
        .child(ui_kit::text(std::string(value))
                   .grow()
                   .min_width(0)
                   .text_size(14)
                   .text_color(c(0xFFFFFF)));
}

Element render(app_view::AppView& view, const ui::page::AssetDetails& page) {
    // The order of these calls is the order on the card from top to bottom.
    return widgets::modal_card(560)
        .child(header(view, page))
        .child(balance(page))
        .child(details(page))
        .child(asset_id(view, page))
        .child(supply(page))
        .child(footer(page));
}

}  // namespace velmarin::pages::asset_details
