/*
 * Builds the pieces that pages and popups share by chaining calls on new ui_kit elements; colours
 * are hex values passed through c, or through rgba with the alpha as the last byte. The table
 * pieces belong together: the head and the rows use the same side padding and gap, so a cell lines
 * up under its heading when the page gives both the same width. The string helpers at the end work
 * on plain text, before an element is made of it.
 */
#include "velmarin_desktop/ui/src/widgets.h"

#include <algorithm>
#include <cmath>

#include "platform/ui_kit/src/text_case.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/widget_texts.h"

namespace velmarin::widgets {

using design::c;
using ui_kit::Align;
using ui_kit::Edges;
using ui_kit::Element;
using ui_kit::Justify;
using ui_kit::rgba;

namespace {

// The unit of the spacing and icon sizes below: 0.75f * kRem is 12 and 1.25f * kRem is 20.
constexpr float kRem = 16;
constexpr float kRound = 9999;

Element text_of(std::string_view s) {
    return ui_kit::text(std::string(s));
}

}  // namespace

Element modal_title(std::string_view icon, std::string_view title) {
    return ui_kit::row()
        .items(Align::Center)
        .gap(0.75f * kRem)
        .child(ui_kit::box()
                   .padding(0.5f * kRem)
                   .radius(10)
                   .background(c(0x103652))
                   .child(ui_kit::icon(std::string(icon), 1.25f * kRem).text_color(c(0x00C5FF))))
        .child(text_of(title).text_size(21).text_color(c(0xFFFFFF)));
}

Element hint(std::string_view text) {
    return text_of(text).text_size(13).text_color(c(0x8FB3CC));
}

Element note(bool danger, std::string_view text) {
    // The icon takes this opaque tone, and the border has the same hue with an alpha byte behind
    // it (0xFF7878 and 0xFF787873), so the two are changed together.
    const std::uint32_t tone = danger ? 0xFF7878 : 0xFFB43D;
    return ui_kit::row()
        .items(Align::Start)
        .gap(0.75f * kRem)
        .padding(Edges{0.75f * kRem, kRem, 0.75f * kRem, kRem})
        .radius(10)
        .border(1, rgba(danger ? 0xFF787873 : 0xFFB43D66))
        .child(ui_kit::icon(danger ? "circle-x" : "triangle-alert", kRem).text_color(c(tone)))
        .child(ui_kit::box()
                   .grow()
                   .min_width(0)
                   .text_size(13)
                   .text_color(c(0xE4F1FA))
                   .child(text_of(text)));
}

Element pill(std::string_view text) {
    return ui_kit::row()
        .items(Align::Center)
        .padding(Edges{0.25f * kRem, 0.75f * kRem, 0.25f * kRem, 0.75f * kRem})
        .radius(kRound)
        .border(1, c(0x1C4A6B))
        .text_size(12)
        .text_color(c(0x8FB3CC))
        .child(text_of(text).no_wrap());
}

// The upper case goes into the text itself and is not a style, so a search of the tree for the
// label as passed in may not find it.
Element kicker(std::string_view text) {
    return ui_kit::text(ui_kit::upper_case(text)).text_size(11).weight(500).text_color(c(0x5E86A3));
}

Element overlay(Element child) {
    // The alpha byte 0xB8 is 184 of 255, so the dimming colour covers what lies below by about 72
    // %.
    return ui_kit::column()
        .absolute()
        .blocks_mouse()
        .centered()
        .padding(1.5f * kRem)
        .background(rgba(0x04121FB8))
        .child(std::move(child));
}

Element segment(const SegmentId& id, std::string_view label, bool selected) {
    Element e = ui_kit::row()
                    .with_id(ui_kit::element_id(id.name, id.index))
                    .height(28)
                    .padding(0.75f * kRem, 0)
                    .centered()
                    .radius(8)
                    .text_size(12)
                    .child(text_of(label).no_wrap());
    // Both branches draw a border of 1, so a segment keeps its size when the selection moves. The
    // hand and the hover colours are left to the unselected ones.
    if (selected) {
        return std::move(e)
            .background(rgba(0x00C5FF17))
            .border(1, c(0x00C5FF))
            .text_color(c(0x00C5FF));
    }
    ui_kit::HoverStyle hover;
    hover.background = c(0x103652);
    hover.text_color = c(0xE4F1FA);
    return std::move(e)
        .border(1, c(0x1C4A6B))
        .text_color(c(0x8FB3CC))
        .cursor(ui_kit::Cursor::Pointer)
        .hover(hover);
}

Element asset_icon(std::shared_ptr<const ui_kit::Image> image, float size) {
    if (image) return ui_kit::image(std::move(image), size, size).radius(kRound);
    // A null image leads here. The placeholder has the size and rounding of a real icon, so
    // nothing shifts when the image arrives; its glyph takes half, 16 in a circle of 32.
    return ui_kit::box()
        .square(size)
        .fixed()
        .radius(kRound)
        .background(c(0x103652))
        .centered()
        .text_color(c(0x8FB3CC))
        .child(ui_kit::icon("coins", size / 2));
}

// The caller keeps its own reference to the input, so the typed text outlives this element, which
// is built anew at each render.
Element memo_field(std::shared_ptr<ui_kit::TextInput> input, bool editable) {
    return ui_kit::column()
        .gap(0.5f * kRem)
        .child(ui_kit::row()
                   .items(Align::Baseline)
                   .justify(Justify::Between)
                   .gap(0.75f * kRem)
                   .child(kicker(widget_texts::my_notes()))
                   .child(text_of(widget_texts::only_visible_to_you())
                              .text_size(12)
                              .text_color(c(0x8FB3CC))))
        .child(ui_kit::text_input(std::move(input)).disabled(!editable));
}

// A width of 480.7 gives the id "modal-card-480" on a card that stays 480.7 wide. NaN, infinity,
// zero and negative widths give a card of width 0. The test stands before the cast because
// converting NaN or infinity to an integer is undefined.
Element modal_card(float width) {
    // The id carries the width as a whole number: truncated, and 0 for what is not positive.
    const auto whole =
        std::isfinite(width) && width > 0 ? static_cast<unsigned long long>(width) : 0ULL;
    return ui_kit::column()
        .with_id("modal-card-" + std::to_string(whole))
        .width(std::isfinite(width) && width > 0 ? width : 0)
        .max_width(ui_kit::pct(100))
        .max_height(ui_kit::pct(100))
        .scroll_y(nullptr)
        .gap(1.25f * kRem)
        .padding(1.5f * kRem)
        .background(c(0x0B2B45))
        .text_color(c(0xE4F1FA))
        .border(1, c(0x1C4A6B))
        .radius(14);
}

Element table_head(const std::vector<Column>& columns) {
    Element head = ui_kit::row()
                       .full_width()
                       .fixed()
                       .gap(0.75f * kRem)
                       .padding(Edges{0.75f * kRem, 1.25f * kRem, 0.75f * kRem, 1.25f * kRem})
                       .border(Edges{0, 0, 1, 0}, c(0x14344E));
    for (const Column& column : columns) {
        Element cell = ui_kit::column();
        if (column.width) {
            cell.width(*column.width).fixed();
        } else {
            // Without the zero minimum, a long label could hold its column wider than its equal
            // share.
            cell.grow().min_width(0);
        }
        // The cell is a column, so its items are aligned horizontally and End means flush right.
        if (column.right) cell.items(Align::End);
        cell.child(kicker(column.label));
        head.child(std::move(cell));
    }
    return head;
}

// The two AMP names come from the catalogue; the others are fixed and the same in every language.
// A Liquid kind needs its case in the first switch: one without it would go on to std::get below,
// which throws for a Liquid account.
std::string any_account_label(const velmarin_desktop::ui::AnyAccount& account) {
    using velmarin_desktop::ui::Account;
    using velmarin_desktop::ui::BtcAccount;
    if (const auto* liquid = std::get_if<Account>(&account)) {
        switch (*liquid) {
            case Account::P2wpkh:
                return "Liquid Native SegWit";
            case Account::P2shWpkh:
                return "Liquid Nested SegWit";
            case Account::Amp0:
                return widget_texts::amp0_account();
            case Account::Amp2:
                return widget_texts::amp2_account();
        }
    }
    switch (std::get<BtcAccount>(account)) {
        case BtcAccount::P2wpkh:
            return "Bitcoin Native SegWit";
        case BtcAccount::P2shWpkh:
            return "Bitcoin Nested SegWit";
        case BtcAccount::P2tr:
            return "Bitcoin Taproot";
    }
    return {};
}

Element table_row(std::string id, std::size_t index) {
    ui_kit::HoverStyle hover;
    hover.background = rgba(0x00C5FF17);
    Element e = ui_kit::row()
                    .with_id(std::move(id))
                    .full_width()
                    .height(kTableRowHeight)
                    .fixed()
                    .items(Align::Center)
                    .gap(0.75f * kRem)
                    .padding(Edges{0, 1.25f * kRem, 0, 1.25f * kRem})
                    .text_size(13)
                    .text_color(c(0xE4F1FA))
                    .cursor(ui_kit::Cursor::Pointer)
                    .hover(std::move(hover));
    // The first row goes without the line because table_head already draws one along its bottom
    // edge.
    if (index > 0) e.border(Edges{1, 0, 0, 0}, c(0x14344E));
    return e;
}

Element table_cell(std::string text, float width, std::uint32_t tone, bool right, bool monospace) {
    // The zero minimum lets the text become narrower than its content, which is what brings the
    // ellipsis into play.
    Element t = ui_kit::text(std::move(text)).min_width(0).ellipsis().text_color(c(tone));
    if (monospace) t.mono();
    Element box = ui_kit::row().width(width).fixed().overflow_hidden().items(Align::Center);
    if (right) box.justify(Justify::End);
    return std::move(box).child(std::move(t));
}

std::string breakable(std::string_view text) {
    std::string out;
    // The worst case is ASCII: one byte of text and three for the zero-width space, so four for
    // each input byte.
    out.reserve(text.size() * 4);
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        // UTF-8 continuation bytes have the form 10xxxxxx. No break goes in front of one, so "é"
        // (C3 A9) stays whole, and none follows the last character: "abc" becomes a, break, b,
        // break, c.
        const bool continues = i + 1 < text.size() && (text[i + 1] & 0xC0) == 0x80;
        if (!continues && i + 1 < text.size()) out += "\u200B";
    }
    return out;
}

std::string short_id(std::string_view id) {
    // The cuts below count bytes, which are whole characters only in ASCII; elsewhere they could
    // split one.
    const bool ascii = std::ranges::all_of(id, [](char ch) { return (ch & 0x80) == 0; });
    // At 16 bytes the two halves of 8 would already show the whole id; at 17 the ellipsis stands
    // for one character.
    if (id.size() <= 16 || !ascii) return std::string(id);
    std::string out(id.substr(0, 8));
    out += "\u2026";
    out += id.substr(id.size() - 8);
    return out;
}

Element panel() {
    return ui_kit::column().background(c(0x0B2B45)).border(1, c(0x14344E)).radius(12);
}

Element saved_to(std::string_view path) {
    // The path enters through the text's file placeholder, so a translation may put it anywhere in
    // its sentence.
    return ui_kit::row()
        .items(Align::Center)
        .gap(0.5f * kRem)
        .text_size(13)
        .text_color(c(0x2CCCBF))
        .child(ui_kit::icon("circle-check", kRem))
        .child(ui_kit::box().grow().min_width(0).child(text_of(widget_texts::saved_to(path))));
}

}  // namespace velmarin::widgets
