// A sample page with every widget and element kind, rendered in the application's theme and
// saved as screenshots at scale 1 and 2 for review.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include "platform/ui_kit/src/host.h"
#include "testing/harnesses/ui/src/harness.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/images.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin {
namespace {

using design::c;
using ui_kit::Align;
using ui_kit::Edges;
using ui_kit::Element;
namespace w = widgets;

// Objects that outlive a single element tree. The test passes one SampleState to both sample_page
// calls, so the page with the popup refers to the same inputs and scroll state as the page before
// it.
struct SampleState {
    std::shared_ptr<ui_kit::TextInput> search = ui_kit::TextInput::create({"Search", false, false});
    std::shared_ptr<ui_kit::TextInput> memo = ui_kit::TextInput::create({"", false, false});
    std::shared_ptr<ui_kit::TextInput> address =
        ui_kit::TextInput::create({"Liquid address", false, false});
    std::shared_ptr<ui_kit::ScrollState> rows = std::make_shared<ui_kit::ScrollState>();
};

// Row builder given to ui_kit::list. It depends on nothing but the index, so a row that is built
// again looks the same. Rows 0, 3, 6 and so on are sent, the others received: row 0 reads
// "2026-12-10 14:00", "Sent", "-0.0120 L-BTC", "1/2".
Element tx_row(std::size_t i) {
    const bool incoming = i % 3 != 0;
    // The height of 42 is also the row height passed to ui_kit::list in sample_page; change the
    // two together.
    Element r = ui_kit::row()
                    .with_id(ui_kit::element_id("transactions-row", i))
                    .height(42)
                    .items(Align::Center)
                    .gap(12)
                    .padding(20, 0)
                    .text_size(13)
                    .text_color(c(0xE4F1FA))
                    .cursor(ui_kit::Cursor::Pointer);
    // The last byte is the alpha: 0x17 is 23 of 255, about 9 percent, so the panel still shows
    // through a hovered row.
    ui_kit::HoverStyle hover;
    hover.background = ui_kit::rgba(0x00C5FF17);
    r.hover(hover);
    // The first row has no line, so n rows carry n - 1 separators.
    if (i > 0) r.border(Edges{1, 0, 0, 0}, c(0x14344E));
    // The remainders keep the text a valid date and time: days run from 10 to 27 (row 17 gives 27,
    // row 18 is back at 10) and the minute's last digit from 0 to 9.
    r.child(
        ui_kit::text("2026-12-" + std::to_string(10 + i % 18) + " 14:0" + std::to_string(i % 10))
            .width(140)
            .ellipsis()
            .text_color(c(0x8FB3CC)));
    r.child(
        ui_kit::text(incoming ? "Received" : "Sent").width(90).ellipsis().text_color(c(0xFFFFFF)));
    // The one column without a fixed width. It takes the space left over, and min_width(0) lets it
    // become narrower than its content, so the fixed columns keep their place under the table
    // head.
    r.child(ui_kit::row()
                .grow()
                .min_width(0)
                .gap(8)
                .child(ui_kit::text("Liquid").no_wrap().text_color(c(0x8FB3CC)))
                .child(ui_kit::text("9f2c41d0…7be3a05" + std::to_string(i % 10))
                           .mono()
                           .no_wrap()
                           .text_color(c(0x5E86A3))));
    // The digits are joined as text, not calculated: row 1 gives "+0.0121 L-BTC", and from row 880
    // on the amount has one more decimal ("0.01000").
    r.child(
        ui_kit::text(std::string(incoming ? "+" : "-") + "0.0" + std::to_string(120 + i) + " L-BTC")
            .width(200)
            .text_align(ui_kit::TextAlign::End)
            .no_wrap()
            .text_color(incoming ? c(0x2CCCBF) : c(0xFFFFFF)));
    // Rows 0 and 1 stand for unconfirmed transactions; the text and its colour test the same
    // condition and must change together.
    r.child(ui_kit::text(i < 2 ? "1/2" : "Confirmed")
                .width(90)
                .text_align(ui_kit::TextAlign::End)
                .ellipsis()
                .text_color(i < 2 ? c(0xFFB43D) : c(0x8FB3CC)));
    return r;
}

Element qr_like(float size) {
    return ui_kit::canvas(size, size, [](ui_kit::Painter& p, float width, float, float) {
        p.fill_rect(0, 0, width, width, ui_kit::rgb(0xFFFFFF));
        const float m = width / 12;
        for (int y = 1; y < 11; ++y) {
            for (int x = 1; x < 11; ++x) {
                // A fixed formula instead of random cells keeps the screenshots repeatable. Cell
                // (1, 2) gives 7 + 6 + 2 = 15, divisible by 3, so it is dark; cell (1, 1) gives 11
                // and stays white.
                if ((x * 7 + y * 3 + x * y) % 3 == 0) {
                    p.fill_rect(x * m, y * m, m, m, ui_kit::rgb(0x000000));
                }
            }
        }
    });
}

// Builds a new tree on each call; what has to persist between calls comes in through `s`. The
// sections are made as locals first and then moved into their parent, so none of them may be used
// after that.
Element sample_page(SampleState& s, bool with_popup) {
    // The growing empty box pushes the settings button to the bottom. The test samples the rail's
    // colour in that empty stretch, so widgets added there can break the pixel check.
    Element rail = ui_kit::column()
                       .with_id("rail")
                       .width(200)
                       .fixed()
                       .padding(16)
                       .gap(8)
                       .background(c(0x04121F))
                       .border(Edges{0, 1, 0, 0}, c(0x14344E))
                       .child(w::kicker("Wallets"))
                       .child(w::segment({"rail-wallet", 0}, "savings", true))
                       .child(w::segment({"rail-wallet", 1}, "spending", false))
                       .child(ui_kit::box().grow())
                       .child(ui_kit::button("rail-settings", "Settings")
                                  .with_icon("settings")
                                  .with_variant(ui_kit::ButtonVariant::Flat)
                                  .sized(ui_kit::ButtonSize::Small));

    // "Straße" is there for the test's check of capitals. The name column may shrink and ends in
    // an ellipsis, so a long wallet name or path does not push the two buttons out.
    Element header = ui_kit::row()
                         .items(Align::End)
                         .gap(12)
                         .child(ui_kit::column()
                                    .grow()
                                    .min_width(0)
                                    .gap(4)
                                    .child(w::kicker("Straße"))
                                    .child(ui_kit::text("savings")
                                               .with_id("wallet-name")
                                               .text_size(28)
                                               .weight(300)
                                               .text_color(c(0xFFFFFF))
                                               .ellipsis())
                                    .child(w::hint("/home/user/wallets/savings.vmk").ellipsis()))
                         .child(ui_kit::button("wallet-send", "Send")
                                    .with_icon("arrow-up-right")
                                    .with_variant(ui_kit::ButtonVariant::Primary)
                                    .sized(ui_kit::ButtonSize::Large))
                         .child(ui_kit::button("wallet-receive", "Receive")
                                    .with_icon("arrow-down-left")
                                    .sized(ui_kit::ButtonSize::Large));

    Element pills = ui_kit::row()
                        .wrap()
                        .gap(8)
                        .child(w::pill("Watch-only")
                                   .text_color(c(0x00C5FF))
                                   .border(1, c(0x00C5FF))
                                   .gap(8)
                                   .child(ui_kit::icon("eye", 16)))
                        .child(w::pill("AMP ID GA3Dv2Kq · connecting…"))
                        .child(w::pill("AMP2 · registering…"));

    Element chips = ui_kit::row().wrap().gap(8);
    const char* filters[] = {"All", "Received", "Sent", "Swaps", "Transfers", "Pegs"};
    // The bound has to equal the length of `filters`. The index is part of the id, which tells the
    // chips apart although they share a name, and chip 0 is drawn as selected.
    for (std::size_t i = 0; i < 6; ++i) {
        chips.child(w::segment({"transactions-filter", i}, filters[i], i == 0));
    }

    // The widths repeat those in tx_row, with nullopt for the growing details column, so a change
    // there belongs here too. 10000 rows of 42 would be 420000 high; min_height(0) lets the panel
    // and the list shrink to the space left on the page.
    Element table =
        w::panel()
            .grow()
            .min_height(0)
            .overflow_hidden()
            .child(w::table_head({{"Date", 140.0f, false},
                                  {"Type", 90.0f, false},
                                  {"Details", std::nullopt, false},
                                  {"Amount", 200.0f, true},
                                  {"Status", 90.0f, true}}))
            .child(
                ui_kit::list("transactions-table", 10000, 42, tx_row, s.rows).grow().min_height(0));

    // Puts the button states side by side: with a menu, dangerous, disabled with a tooltip, and
    // busy. The test finds "search" and "toolbar-send" by their ids.
    Element controls =
        ui_kit::row()
            .items(Align::Center)
            .gap(12)
            .child(ui_kit::text_input(s.search).with_id("search").width(200))
            .child(ui_kit::select("currency", {"USD", "EUR", "CHF"}, 1).width(100))
            .child(ui_kit::checkbox("amp0", "AMP0 account", true))
            .child(ui_kit::spinner(18))
            .child(ui_kit::button("transactions-export", "Export CSV")
                       .with_icon("download")
                       .with_variant(ui_kit::ButtonVariant::Flat)
                       .with_menu({{"export-lines", "One line per asset", "list", {}},
                                   {"export-columns", "One column per asset", "", {}}}))
            .child(ui_kit::button("forget", "Forget")
                       .with_icon("trash-2")
                       .with_variant(ui_kit::ButtonVariant::Danger)
                       .sized(ui_kit::ButtonSize::Small))
            .child(ui_kit::button("toolbar-send", "Send")
                       .with_icon("arrow-up-right")
                       .disabled()
                       .with_tooltip("A watch-only wallet has no keys to send with"))
            .child(ui_kit::button("address-verify", "Verify on Jade").busy_if());

    // The asset icon appears twice to show both of its cases, without an image and with one.
    Element extras =
        ui_kit::row()
            .items(Align::Center)
            .gap(16)
            .child(w::asset_icon(nullptr, 32))
            .child(w::asset_icon(images::logo::image(), 32))
            .child(ui_kit::image(images::jade::image(), 18, 18))
            .child(qr_like(72))
            .child(ui_kit::column()
                       .grow()
                       .gap(8)
                       .child(w::saved_to("/home/user/Documents/savings-transactions.csv"))
                       .child(w::memo_field(s.memo, true)));

    // The table comes last and grows, so it gets the height that the sections above leave over.
    // The padding leaves a bare strip at the top and right where the root's background can be
    // sampled.
    Element content =
        ui_kit::column()
            .with_id("wallet-page")
            .grow()
            .min_width(0)
            .padding(Edges{24, 28, 24, 28})
            .gap(16)
            .child(std::move(header))
            .child(std::move(pills))
            .child(std::move(chips))
            .child(w::note(true, "An account could not be listed: connection refused"))
            .child(w::note(false, "Liquid Testnet is used for testing. Funds have no value!"))
            .child(std::move(controls))
            .child(std::move(extras))
            .child(std::move(table));

    Element root =
        ui_kit::box()
            .with_id("root")
            .full_width()
            .full_height()
            .background(c(0x06182B))
            .text_color(c(0xE4F1FA))
            .child(ui_kit::row().grow().child(std::move(rail)).child(std::move(content)));
    // The overlay is added to the root after the page, which stays in the tree beneath it and
    // shows through the scrim.
    if (with_popup) {
        Element card = w::modal_card(480)
                           .child(w::modal_title("bridge", "Peg-in / Peg-out"))
                           .child(w::hint("Move funds between Bitcoin and Liquid Bitcoin."))
                           .child(w::kicker("Receive address"))
                           .child(ui_kit::text_input(s.address).with_id("peg-address").mono())
                           .child(w::note(false, "The peg-in takes 102 confirmations."))
                           .child(ui_kit::row()
                                      .gap(8)
                                      .justify(ui_kit::Justify::End)
                                      .child(ui_kit::button("peg-close", "Close"))
                                      .child(ui_kit::button("peg-next", "Continue")
                                                 .with_icon("arrow-right")
                                                 .with_variant(ui_kit::ButtonVariant::Primary)));
        root.child(w::overlay(std::move(card)));
    }
    return root;
}

class SamplePageTest : public ::testing::Test {
protected:
    // gtest calls this before each test of the fixture. The application object comes first, as the
    // theme set up after it relies on Qt.
    void SetUp() override {
        testing_ui::app();
        design::init();
    }
    static std::string out(const std::string& name) {
        return std::string(VELMARIN_TEST_OUTPUT_DIR) + "/" + name;
    }
};

// One host goes through both stages: the plain page is checked and saved, then the tree with the
// popup is applied to the same host and window.
TEST_F(SamplePageTest, RendersEveryKindAndSavesScreenshots) {
    SampleState state;
    // The declaration order matters: locals are destroyed in reverse, so the window goes before
    // the host it was given, and the host before the state its elements share.
    ui_kit::Host host;
    host.apply(sample_page(state, false));
    testing_ui::Window window(host, 1180, 820);
    testing_ui::type(testing_ui::find(host.widget(), "search"), "L-BTC");

    // The kicker shows capitals, the sharp s as two letters.
    bool found_kicker = false;
    // Capitalizing letter by letter would leave the ß, which has no single capital in the usual
    // mapping, so an exact match on "STRASSE" proves the full conversion.
    for (auto* label : host.widget()->findChildren<QLabel*>()) {
        if (label->text() == "STRASSE") found_kicker = true;
    }
    EXPECT_TRUE(found_kicker);
    EXPECT_FALSE(testing_ui::find<QPushButton>(host.widget(), "toolbar-send")->isEnabled());
    // The list has 10000 rows, but at most about 20 of 42 pixels fit a window 820 high. The limit
    // of 40 leaves room for some rows beyond the visible ones and still fails if the list builds
    // them all.
    EXPECT_LT(host.live_rows("transactions-table"), 40u);

    // Theme colours as drawn: the page, the rail and the panel of the table.
    EXPECT_EQ(testing_ui::pixel(host.widget(), QPoint(1170, 4)), QColor(0x06, 0x18, 0x2B));
    // The middle of the rail, which is 200 wide, below the wallets and above the settings button.
    EXPECT_EQ(testing_ui::pixel(host.widget(), QPoint(100, 500)), QColor(0x04, 0x12, 0x1F));

    for (qreal scale : {1.0, 2.0}) {
        // The cast gives "1" and "2"; std::to_string of the floating-point scale would put
        // "1.000000" into the file name.
        const std::string name = "sample-page@" + std::to_string(static_cast<int>(scale)) + "x.png";
        ASSERT_TRUE(testing_ui::save_screenshot(window.widget(), out(name), scale)) << name;
        // A rough lower bound that catches an almost empty picture, not a comparison with a stored
        // image.
        EXPECT_GT(std::filesystem::file_size(out(name)), 10000u) << name;
    }

    host.apply(sample_page(state, true));
    testing_ui::settle();
    // The id contains the width given to modal_card, so changing the 480 in sample_page means
    // changing this lookup as well.
    QWidget* card = testing_ui::find(host.widget(), "modal-card-480");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->width(), 480);
    for (qreal scale : {1.0, 2.0}) {
        const std::string name =
            "sample-popup@" + std::to_string(static_cast<int>(scale)) + "x.png";
        ASSERT_TRUE(testing_ui::save_screenshot(window.widget(), out(name), scale)) << name;
    }
    // The page under the popup is dimmed by the scrim, once.
    const QColor dimmed = testing_ui::pixel(host.widget(), QPoint(1170, 4));
    // The scrim's colour counts for 72 percent and the page's for 28: red is 4 * 0.72 + 6 * 0.28 =
    // 4.56. Undimmed red is 6, within the tolerance of 2, so this channel alone would not notice a
    // missing scrim.
    EXPECT_NEAR(dimmed.red(), 0x04 * 0.72 + 0x06 * 0.28, 2);
    // Blue decides: one scrim gives 31 * 0.72 + 43 * 0.28 = 34.36, while no scrim leaves 43 and a
    // second one would give about 31.9, both more than 2 away.
    EXPECT_NEAR(dimmed.blue(), 0x1F * 0.72 + 0x2B * 0.28, 2);
}

}  // namespace
}  // namespace velmarin
