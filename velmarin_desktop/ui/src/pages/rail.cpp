// The rail of the main page: the product header, the open wallets, the destinations of the
// selected wallet and its connection state.
#include <filesystem>

#include "platform/codec/src/utf8.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/pages/main.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::pages::main {

using design::c;
using ui_kit::Align;
using ui_kit::Edges;

namespace {

namespace msg = ui::main_msg;

// Far more than half the side of the 8 and 6 pixel dots, so their corners meet and the square is
// drawn as a circle.
constexpr float kRound = 9999;
// Used for the header and as the label of the server's status line, untranslated in both. The
// header's badge takes the first byte as its letter, so the name must begin with an ASCII
// character.
constexpr std::string_view kProduct = "Velmarin";

// The navigation rows in their order: id, label key (empty: the fixed label), icon, the
// highlight that makes the row current, and its message.
struct NavRow {
    std::string_view id;
    std::string_view key;
    std::string_view icon;
    // Compared with the highlight given to rail. The values must differ between rows, or two rows
    // would be drawn as current at once; kOstrelleRow also serves to find the row that can be
    // hidden.
    std::uint32_t highlight;
    ui::UiMsgMain message;
};

// The order here is the order on screen. The string views point at literals, so they stay valid
// for the life of the program.
const NavRow kNavRows[] = {
    {"rail-wallet-page", "common.wallet", "wallet-cards", kWalletRow, msg::Wallet{}},
    {"rail-transactions", "common.transactions", "receipt-text", kTransactionsRow,
     msg::Transactions{}},
    {"rail-addresses", "common.addresses", "list", kAddressesRow, msg::Addresses{}},
    {"rail-instant-swap", "main.rail.instant_swap", "arrow-left-right", kInstantSwapRow,
     msg::InstantSwap{}},
    {"rail-peg", "common.peg_in_out", "bridge", kPegRow, msg::Peg{}},
    {"rail-ostrelle", "", "waypoints", kOstrelleRow, msg::Ostrelle{}},
    {"rail-markets", "common.markets", "chart-candlestick", kMarketsRow, msg::Markets{}},
};

Element dot(float size, std::uint32_t colour) {
    return ui_kit::box().square(size).fixed().radius(kRound).background(c(colour));
}

Element header() {
    return ui_kit::box()
        .padding(Edges{0, 0, 8, 0})
        .child(
            ui_kit::row()
                .with_id("rail-header")
                .height(40)
                .fixed()
                .items(Align::Center)
                .gap(12)
                .padding(Edges{0, 8, 0, 8})
                .child(ui_kit::box()
                           .square(24)
                           .fixed()
                           .centered()
                           .radius(6)
                           .border(1, c(0x00C5FF))
                           .child(ui_kit::text(std::string(kProduct.substr(0, 1)))
                                      .text_size(12)
                                      .weight(500)
                                      .text_color(c(0x00C5FF))))
                .child(ui_kit::text(std::string(kProduct)).text_size(15).text_color(c(0xFFFFFF))));
}

Element divider() {
    return ui_kit::box()
        .padding(Edges{12, 0, 12, 0})
        .child(
            ui_kit::box().with_id("rail-divider").full_width().height(1).background(c(0x14344E)));
}

}  // namespace

// For "/home/u/main.dat" the last component is "main.dat" and the result is "main";
// "/home/u/main.dat/" gives the same, since the empty component after the separator is skipped.
std::string wallet_name(std::string_view name) {
    // Lexically, as a path: the last component that is not "." (a trailing separator or "."
    // does not end the name); ".." or nothing there leaves the name whole.
    const std::filesystem::path path{std::string(name)};
    std::string last;
    // Each usable component overwrites the one before, so the last one remains when the loop ends.
    for (const auto& part : path) {
        const std::string s = part.string();
        if (s.empty() || s == "." || s == "/") continue;
        last = s;
    }
    // "/" leaves nothing and "wallets/.." ends in "..", so both come back as they were given,
    // without the stem being cut.
    if (last.empty() || last == "..") return std::string(name);
    // The stem: up to the last dot, unless that dot is the first character.
    const std::size_t dot = last.rfind('.');
    // Only the last extension goes: "a.b.dat" becomes "a.b", while ".wallet" has its only dot at
    // position 0 and stays whole.
    if (dot != std::string::npos && dot != 0) last.resize(dot);
    // A file name may hold bytes that are not valid UTF-8 on some systems, so the stem is
    // converted before it is used as text.
    return codec::to_utf8_lossy(last);
}

// Builds the lines in a fixed order, server, Liquid, Bitcoin, and an absent argument simply gives
// no line. With all three absent the result is empty.
std::vector<Status> status_lines(std::optional<bool> server_connected,
                                 const std::optional<std::string>& liquid_error,
                                 const std::optional<ui::page::BtcStatus>& btc_status) {
    std::vector<Status> lines;
    // This tests whether the state is known, not whether it is true: false still gives a line,
    // with the "connecting" text and ok unset.
    if (server_connected) {
        lines.push_back(
            {std::string(kProduct),
             translate(*server_connected ? "main.status.connected" : "main.status.connecting"),
             *server_connected});
    }
    // Liquid is mentioned only while it has an error; when it works there is no line for it.
    if (liquid_error) {
        lines.push_back(
            {"Liquid", translate("main.status.retrying", {{"error", *liquid_error}}), false});
    }
    if (btc_status) {
        const auto& s = *btc_status;
        // An error wins over a known height, so with both present the line says that it is
        // retrying and the height is not shown.
        if (s.error) {
            lines.push_back(
                {"Bitcoin", translate("main.status.retrying", {{"error", *s.error}}), false});
        } else if (s.height) {
            // Updating counts as ok, as there is already a height to show: height 850000 with
            // updating set gives the "updating" text with 850000 and ok true. A height of 0 is
            // still a height and does not fall through to scanning.
            const std::string height = std::to_string(*s.height);
            lines.push_back({"Bitcoin",
                             translate(s.updating ? "main.status.updating" : "main.status.synced",
                                       {{"height", height}}),
                             true});
        } else {
            // Neither an error nor a height yet: the first scan is still running, which is not
            // counted as ok.
            lines.push_back({"Bitcoin", translate("main.status.scanning"), false});
        }
    }
    return lines;
}

Element rail_item(std::string id, std::string label, std::string icon, bool active,
                  ui_kit::Handler on_click) {
    Element item =
        ui_kit::row()
            .with_id(std::move(id))
            .full_width()
            .height(40)
            .fixed()
            .items(Align::Center)
            .gap(12)
            .padding(Edges{0, 12, 0, 12})
            .radius(10)
            .cursor(ui_kit::Cursor::Pointer)
            .text_size(14)
            .action(std::move(on_click))
            .child(ui_kit::box().child(
                ui_kit::icon(std::move(icon), 16).text_color(c(active ? 0x00C5FF : 0x5E86A3))))
            .child(ui_kit::text(std::move(label)).grow().min_width(0).ellipsis());
    // The current row gets no hover style, so it keeps its look under the pointer. The last byte
    // of the background is its opacity: 0x17 of 0xFF, about 9 percent of the accent colour.
    if (active) {
        return std::move(item)
            .background(ui_kit::rgba(0x00C5FF17))
            .border(1, c(0x00C5FF))
            .text_color(c(0x00C5FF));
    }
    // The border is transparent but as wide as that of the active row, so the content does not
    // move by a pixel when a row becomes current.
    ui_kit::HoverStyle hover;
    hover.background = c(0x0B2B45);
    hover.text_color = c(0xE4F1FA);
    return std::move(item).border(1, ui_kit::kTransparent).text_color(c(0x8FB3CC)).hover(hover);
}

Element wallet_item(std::size_t position, std::string_view name, bool selected) {
    // Wallets are named to the model by their position, and both handlers copy this number. It is
    // right only for the list being drawn, so the rail has to be redrawn when wallets are opened
    // or closed.
    const auto index = static_cast<std::uint32_t>(position);
    Element close = ui_kit::button(ui_kit::element_id("rail-close-wallet", position), "")
                        .with_icon("x")
                        .with_icon_size(12)
                        .with_variant(ui_kit::ButtonVariant::Flat)
                        .sized(ui_kit::ButtonSize::Small)
                        .with_tooltip(translate("main.rail.close_wallet"))
                        .action([index] { send(msg::CloseWallet{index}); });
    // The row is the hover group of its close button: laid out always, shown while hovered.
    const std::string group = "rail-wallet-" + std::to_string(position);
    // The group name contains the position, so hovering one row reveals its own close button and
    // not those of the other wallets. The button keeps its space while hidden, and the name does
    // not change width on hover.
    Element item = ui_kit::row()
                       .with_id(ui_kit::element_id("rail-wallet", position))
                       .as_hover_group(group)
                       .full_width()
                       .height(40)
                       .fixed()
                       .items(Align::Center)
                       .gap(12)
                       .padding(Edges{0, 4, 0, 12})
                       .radius(10)
                       .cursor(ui_kit::Cursor::Pointer)
                       .text_size(14)
                       .action([index] { send(msg::SelectWallet{index}); })
                       .child(dot(8, selected ? 0x00C5FF : 0x1C4A6B))
                       .child(ui_kit::text(wallet_name(name))
                                  .with_id(ui_kit::element_id("rail-wallet-name", position))
                                  .grow()
                                  .min_width(0)
                                  .ellipsis())
                       .child(ui_kit::box().fixed().reveal_on_hover(group).child(std::move(close)));
    if (selected) {
        return std::move(item)
            .background(c(0x0B2B45))
            .border(1, c(0x1C4A6B))
            .text_color(c(0xFFFFFF));
    }
    ui_kit::HoverStyle hover;
    hover.background = c(0x0B2B45);
    return std::move(item).text_color(c(0x8FB3CC)).hover(hover);
}

// The flag changes only the colour of the dot. The label never shrinks and the text takes the rest
// and is cut, so a long error message cannot push out the name of what it is about.
Element status_line(std::string_view label, std::string_view text, bool ok) {
    return ui_kit::row()
        .full_width()
        .min_width(0)
        .items(Align::Center)
        .gap(8)
        .text_size(12)
        .child(dot(6, ok ? 0x2CCCBF : 0xFFB43D))
        .child(ui_kit::text(std::string(label)).no_shrink().no_wrap().text_color(c(0x8FB3CC)))
        .child(
            ui_kit::text(std::string(text)).grow().min_width(0).ellipsis().text_color(c(0x5E86A3)));
}

Element rail(std::span<const std::string> wallets, std::size_t selected, std::uint32_t highlight,
             bool show_ostrelle, std::optional<bool> server_connected,
             const std::optional<std::string>& liquid_error,
             const std::optional<ui::page::BtcStatus>& btc_status) {
    // The whole column scrolls when its rows do not fit the window's height.
    Element column = ui_kit::column()
                         .with_id("rail")
                         .width(kRailWidth)
                         .fixed()
                         .full_height()
                         .scroll_y(nullptr)
                         .padding(12)
                         .gap(4)
                         .background(c(0x04121F))
                         .border(Edges{0, 1, 0, 0}, c(0x14344E))
                         .child(header())
                         .child(ui_kit::box()
                                    .padding(Edges{4, 12, 8, 12})
                                    .child(widgets::kicker(translate("main.rail.wallets"))));
    // A selected index past the end matches no wallet, so no row is highlighted; an empty list
    // leaves just the heading and the two rows below.
    for (std::size_t i = 0; i < wallets.size(); ++i) {
        column.child(wallet_item(i, wallets[i], i == selected));
    }
    // Adding and opening are actions and not places, so these two rows are never drawn as current.
    column.child(rail_item("rail-add-wallet", translate("common.add_wallet"), "plus", false,
                           [] { send(msg::AddWallet{}); }));
    column.child(rail_item("rail-open-wallet", translate("main.rail.open_wallet_file"),
                           "folder-open", false, [] { send(msg::OpenWallet{}); }));
    column.child(divider());
    for (const NavRow& row : kNavRows) {
        // The row is skipped rather than disabled, and the rows after it move up.
        if (row.highlight == kOstrelleRow && !show_ostrelle) continue;
        std::string label = row.key.empty() ? "Ostrelle" : translate(row.key);
        // The handler owns a copy of the message, and the id and icon are copied into strings, so
        // the element does not refer back to the table.
        column.child(rail_item(std::string(row.id), std::move(label), std::string(row.icon),
                               highlight == row.highlight, [m = row.message] { send(m); }));
    }
    // An empty box that takes the spare height and so pushes the status to the bottom. With a
    // minimum of 0 it shrinks to nothing once the rows fill the window.
    column.child(ui_kit::box().grow().min_height(0));
    Element status = ui_kit::column().with_id("rail-status").gap(8).padding(Edges{0, 12, 4, 12});
    // The lines are worked out anew from the arguments at each render. When there are none, the
    // status column is still added, with only its padding.
    for (const Status& line : status_lines(server_connected, liquid_error, btc_status)) {
        status.child(status_line(line.label, line.text, line.ok));
    }
    return std::move(column).child(std::move(status));
}

}  // namespace velmarin::pages::main
