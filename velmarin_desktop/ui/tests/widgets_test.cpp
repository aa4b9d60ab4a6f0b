/*
 * Builds widgets as plain element trees and compares their ids, styles, texts and icons with
 * expected values, without drawing a window. Fixed positions are read straight from the children,
 * while first_of digs out an icon, text or input whose depth does not matter. Texts are looked up
 * in the current language while a widget is built. The tests that expect English without setting a
 * language therefore need one in force that resolves to English; the language test sets its own
 * for each row.
 */
#include "velmarin_desktop/ui/src/widgets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "velmarin_desktop/src/current_language.h"
#include "velmarin_desktop/src/text_lookup.h"
#include "velmarin_desktop/src/translation_store.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/images.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widget_texts.h"

namespace velmarin::widgets {
namespace {

using design::c;
using ui_kit::Color;
using ui_kit::Element;
using ui_kit::Kind;

// Searches depth first, the root included, and returns the first match in tree order or null. The
// pointer leads into the tree passed in, so that tree must outlive its use.
const Element* first_of(const Element& root, Kind kind) {
    if (root.kind == kind) return &root;
    for (const auto& child : root.children) {
        if (const Element* hit = first_of(child, kind)) return hit;
    }
    return nullptr;
}

TEST(WidgetsTest, KickerUpperCasesWithTheFullUnicodeMappings) {
    struct Case {
        const char* in;
        const char* out;
    };
    // One letter may become two: "Straße" has six letters and gives the seven of "STRASSE", and
    // the single ligature "ﬁ" gives "FI". Upper-casing character by character, in place, would
    // fail here. An empty string still yields a Text element.
    const Case cases[] = {
        {"Straße", "STRASSE"},    {"Total value", "TOTAL VALUE"},
        {"My notes", "MY NOTES"}, {"ﬁnal", "FINAL"},
        {"éter", "ÉTER"},         {"", ""},
    };
    for (const auto& k : cases) {
        const Element e = kicker(k.in);
        EXPECT_EQ(e.kind, Kind::Text);
        EXPECT_EQ(e.text, k.out) << k.in;
    }
    const Element e = kicker("x");
    EXPECT_EQ(e.style.text.size, 11);
    EXPECT_EQ(e.style.text.weight, 500);
    EXPECT_EQ(e.style.text.color, Color(c(0x5E86A3)));
}

TEST(WidgetsTest, ModalCardIdCarriesTheWholeWidth) {
    struct Case {
        float width;
        const char* id;
    };
    // The id takes the width cut to a whole number, not rounded: 480.9 gives 480. Negative widths
    // and NaN must be caught before the conversion, since turning NaN into an integer is undefined
    // in C++; both give 0.
    const Case cases[] = {
        {480, "modal-card-480"}, {480.9f, "modal-card-480"},
        {560, "modal-card-560"}, {0.5f, "modal-card-0"},
        {-20, "modal-card-0"},   {std::numeric_limits<float>::quiet_NaN(), "modal-card-0"},
    };
    for (const auto& k : cases) EXPECT_EQ(modal_card(k.width).id, k.id) << k.width;

    const Element card = modal_card(480.9f);
    // The style keeps the fraction that the id drops. The limits of 100 percent hold the card
    // within its parent in a small window, and content that is then too tall scrolls.
    EXPECT_EQ(card.style.width, ui_kit::px(480.9f));
    EXPECT_EQ(card.style.max_width, ui_kit::pct(100));
    EXPECT_EQ(card.style.max_height, ui_kit::pct(100));
    EXPECT_EQ(card.style.overflow_y, ui_kit::Overflow::Scroll);
    EXPECT_EQ(card.style.background, Color(c(0x0B2B45)));
    EXPECT_EQ(card.style.radius, 14);
}

TEST(WidgetsTest, AssetIconWithoutAnImageIsAPlaceholderCircle) {
    const Element placeholder = asset_icon(nullptr, 32);
    EXPECT_EQ(placeholder.kind, Kind::Box);
    EXPECT_EQ(placeholder.style.width, ui_kit::px(32));
    EXPECT_EQ(placeholder.style.height, ui_kit::px(32));
    // A radius of at least half the side makes the square a circle: 16 for 32 here, 12 for 24
    // below. A larger radius looks the same, hence the comparison by minimum.
    EXPECT_GE(placeholder.style.radius, 16);
    EXPECT_EQ(placeholder.style.background, Color(c(0x103652)));
    // Stops the test here if the count is wrong, because the next line indexes the child.
    ASSERT_EQ(placeholder.children.size(), 1u);
    const Element& coins = placeholder.children[0];
    EXPECT_EQ(coins.kind, Kind::Icon);
    EXPECT_EQ(coins.icon, "coins");
    // The icon takes half the side of the circle, 16 of 32.
    EXPECT_EQ(coins.icon_size, 16);
    EXPECT_EQ(placeholder.style.text.color, Color(c(0x8FB3CC)));

    const Element shown = asset_icon(images::logo::image(), 24);
    EXPECT_EQ(shown.kind, Kind::Image);
    EXPECT_EQ(shown.image, images::logo::image());
    EXPECT_EQ(shown.style.width, ui_kit::px(24));
    EXPECT_GE(shown.style.radius, 12);
}

TEST(WidgetsTest, AccountLabelsAreFixedEnglishExceptTheAmpAccounts) {
    using velmarin_desktop::ui::Account;
    using velmarin_desktop::ui::BtcAccount;
    struct Case {
        velmarin_desktop::ui::AnyAccount account;
        const char* label;
    };
    // P2wpkh and P2shWpkh exist in both enums, so the label must depend on which type the account
    // holds and not just on the enumerator: the same name reads "Liquid Native SegWit" or "Bitcoin
    // Native SegWit".
    const Case cases[] = {
        {Account::P2wpkh, "Liquid Native SegWit"},
        {Account::P2shWpkh, "Liquid Nested SegWit"},
        {Account::Amp0, "AMP0 account"},
        {Account::Amp2, "AMP2 account"},
        {BtcAccount::P2wpkh, "Bitcoin Native SegWit"},
        {BtcAccount::P2shWpkh, "Bitcoin Nested SegWit"},
        {BtcAccount::P2tr, "Bitcoin Taproot"},
    };
    for (const auto& k : cases) EXPECT_EQ(any_account_label(k.account), k.label);
}

TEST(WidgetsTest, OnlyAnUnselectedSegmentPointsAndReactsToHover) {
    // The id joins the group name and the index with a hyphen, so segments of one group stay
    // distinct as long as their indexes do.
    const Element on = segment({"transactions-filter", 2}, "Sent", true);
    EXPECT_EQ(on.id, "transactions-filter-2");
    EXPECT_EQ(on.style.cursor, ui_kit::Cursor::Default);
    // The selected segment has no hover style at all, so its highlight stays as it is under the
    // mouse.
    EXPECT_FALSE(on.style.hover.has_value());
    EXPECT_EQ(on.style.background, ui_kit::rgba(0x00C5FF17));
    EXPECT_EQ(on.style.border_color, Color(c(0x00C5FF)));
    EXPECT_EQ(on.style.text.color, Color(c(0x00C5FF)));

    const Element off = segment({"transactions-filter", 3}, "Swaps", false);
    EXPECT_EQ(off.id, "transactions-filter-3");
    EXPECT_EQ(off.style.cursor, ui_kit::Cursor::Pointer);
    // Must stop the test when empty, since the following lines dereference the optional.
    ASSERT_TRUE(off.style.hover.has_value());
    EXPECT_EQ(off.style.hover->background, Color(c(0x103652)));
    EXPECT_EQ(off.style.hover->text_color, Color(c(0xE4F1FA)));
    EXPECT_EQ(off.style.border_color, Color(c(0x1C4A6B)));
    EXPECT_EQ(off.style.text.color, Color(c(0x8FB3CC)));
    // Both states share height, radius and text size, so selecting a segment does not change these
    // measures.
    for (const Element* e : {&on, &off}) {
        EXPECT_EQ(e->style.height, ui_kit::px(28));
        EXPECT_EQ(e->style.radius, 8);
        EXPECT_EQ(e->style.text.size, 12);
    }
}

TEST(WidgetsTest, NoteToneFollowsTheDangerFlag) {
    struct Case {
        bool danger;
        const char* icon;
        Color border;
        Color tone;
    };
    // The flag changes icon, border and icon colour together; the border is the icon's colour with
    // an alpha byte added.
    const Case cases[] = {
        {true, "circle-x", ui_kit::rgba(0xFF787873), c(0xFF7878)},
        {false, "triangle-alert", ui_kit::rgba(0xFFB43D66), c(0xFFB43D)},
    };
    for (const auto& k : cases) {
        const Element e = note(k.danger, "Check the address");
        EXPECT_EQ(e.style.border_color, k.border);
        EXPECT_FALSE(e.style.background.has_value());
        // Looked up by kind, so the note may nest its icon and text differently without breaking
        // this test.
        const Element* icon = first_of(e, Kind::Icon);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->icon, k.icon);
        EXPECT_EQ(icon->style.text.color, k.tone);
        const Element* text = first_of(e, Kind::Text);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text, "Check the address");
    }
}

TEST(WidgetsTest, TableHeadCellsAreFixedOrShareTheRest) {
    // Each column gives a title, an optional width and a flag that aligns it to the end. A width
    // fixes the cell; nullopt lets it take a share of what the fixed cells leave.
    const Element head = table_head(
        {{"Date", 140.0f, false}, {"Details", std::nullopt, false}, {"Amount", 340.0f, true}});
    EXPECT_EQ(head.style.border, (ui_kit::Edges{0, 0, 1, 0}));
    EXPECT_EQ(head.style.border_color, Color(c(0x14344E)));
    EXPECT_EQ(head.style.grow, 0);
    EXPECT_FALSE(head.style.shrink);
    ASSERT_EQ(head.children.size(), 3u);
    const Element& date = head.children[0];
    EXPECT_EQ(date.style.width, ui_kit::px(140));
    // A fixed cell neither shrinks nor grows, so it stays at 140 whatever the width of the table.
    EXPECT_FALSE(date.style.shrink);
    EXPECT_EQ(date.style.grow, 0);
    const Element& details = head.children[1];
    EXPECT_GT(details.style.grow, 0);
    // The explicit minimum of zero allows the flexible column to become narrower than its
    // contents.
    EXPECT_EQ(details.style.min_width, ui_kit::px(0));
    EXPECT_EQ(head.children[2].style.align_items, ui_kit::Align::End);
    // Titles are passed in mixed case and upper-cased by the head itself.
    EXPECT_EQ(date.children.at(0).text, "DATE");
    EXPECT_EQ(head.children[2].children.at(0).text, "AMOUNT");
}

TEST(WidgetsTest, CatalogueTextsAreFilledIn) {
    const Element saved = saved_to("/home/user/Documents/savings-transactions.csv");
    const Element* icon = first_of(saved, Kind::Icon);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->icon, "circle-check");
    EXPECT_EQ(first_of(saved, Kind::Text)->text,
              "Saved to /home/user/Documents/savings-transactions.csv");
    EXPECT_EQ(saved.style.text.color, Color(c(0x2CCCBF)));

    auto memo = ui_kit::TextInput::create({});
    const Element field = memo_field(memo, false);
    const Element* input = first_of(field, Kind::Input);
    ASSERT_NE(input, nullptr);
    // The element must refer to the very input that was passed in, so that what is typed reaches
    // the caller's object.
    EXPECT_EQ(input->input, memo);
    EXPECT_FALSE(input->enabled);
    // The temporary tree lives until the end of this full expression, so the pointer from first_of
    // is still valid when it is read.
    EXPECT_TRUE(first_of(memo_field(memo, true), Kind::Input)->enabled);
    // The heading is the first child and holds the title, then the hint, pushed to opposite ends.
    const Element& heading = field.children.at(0);
    EXPECT_EQ(heading.style.justify, ui_kit::Justify::Between);
    EXPECT_EQ(heading.children.at(0).text, "MY NOTES");
    EXPECT_EQ(heading.children.at(1).text, "Only visible to you");
}

TEST(WidgetsTest, LabelTextsFollowTheCurrentLanguage) {
    using velmarin_desktop::ui::Account;
    using velmarin_desktop::ui::BtcAccount;
    struct Case {
        const char* language;
        const char* amp0;
        const char* amp2;
        const char* notes;
        const char* saved;
    };
    const Case cases[] = {
        {"en", "AMP0 account", "AMP2 account", "MY NOTES", "Saved to /tmp/a.csv"},
        {"de", "AMP0-Konto", "AMP2-Konto", "MEINE NOTIZEN", "Gespeichert unter /tmp/a.csv"},
        // A regional code falls back to its language, an unknown language to English.
        {"de-CH", "AMP0-Konto", "AMP2-Konto", "MEINE NOTIZEN", "Gespeichert unter /tmp/a.csv"},
        {"pt-PT", "AMP0 account", "AMP2 account", "MY NOTES", "Saved to /tmp/a.csv"},
    };
    for (const auto& k : cases) {
        // Declared inside the loop, so each row has its own language in force until the end of its
        // pass.
        velmarin_desktop::ScopedLanguage language(k.language);
        EXPECT_EQ(any_account_label(Account::Amp0), k.amp0) << k.language;
        EXPECT_EQ(any_account_label(Account::Amp2), k.amp2) << k.language;
        // The fixed labels never change.
        EXPECT_EQ(any_account_label(BtcAccount::P2tr), "Bitcoin Taproot") << k.language;
        EXPECT_EQ(any_account_label(Account::P2wpkh), "Liquid Native SegWit") << k.language;
        // Built after the language is set, because the element stores finished text; one built
        // earlier would keep its old wording.
        const Element field = memo_field(ui_kit::TextInput::create({}), true);
        EXPECT_EQ(field.children.at(0).children.at(0).text, k.notes) << k.language;
        EXPECT_EQ(first_of(saved_to("/tmp/a.csv"), Kind::Text)->text, k.saved) << k.language;
    }
}

TEST(WidgetsTest, OverlayCoversItsParentAndTakesTheMouse) {
    // The layer is positioned absolutely and blocks the mouse, so clicks beside the card do not
    // reach the page beneath. The padding keeps 24 free around the card even when the card is
    // limited by its parent's size.
    const Element layer = overlay(modal_card(480));
    EXPECT_TRUE(layer.style.absolute);
    EXPECT_TRUE(layer.style.blocks_mouse);
    EXPECT_EQ(layer.style.background, ui_kit::rgba(0x04121FB8));
    EXPECT_EQ(layer.style.align_items, ui_kit::Align::Center);
    EXPECT_EQ(layer.style.justify, ui_kit::Justify::Center);
    EXPECT_EQ(layer.style.padding, ui_kit::all(24));
    ASSERT_EQ(layer.children.size(), 1u);
    EXPECT_EQ(layer.children[0].id, "modal-card-480");
}

TEST(WidgetsTest, APictureIsMadeOnceAndShared) {
    images::SvgCell cell;
    const std::string_view svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="2" height="2"/>)";
    const auto first = images::svg(cell, svg);
    // The cell is already filled, so this different source is ignored and the first picture comes
    // back. The byte count below confirms that the first source was kept.
    const auto second = images::svg(cell, "<svg/>");
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->format, ui_kit::ImageFormat::Svg);
    EXPECT_EQ(first->bytes.size(), svg.size());
    // Repeated calls for one picture give the same image, while two different pictures must not
    // share one.
    EXPECT_EQ(images::logo::image(), images::logo::image());
    EXPECT_NE(images::logo::image(), images::jade::image());
}

}  // namespace
}  // namespace velmarin::widgets
