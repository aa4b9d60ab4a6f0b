// Hover groups, text that breaks anywhere, the kit's own icons and the desktop seams, against a
// real (offscreen) widget tree.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <map>

#include "platform/ui_kit/src/desktop.h"
#include "platform/ui_kit/src/element.h"
#include "platform/ui_kit/src/host.h"
#include "platform/ui_kit/src/icons.h"
#include "platform/ui_kit/src/qt/paint_cache.h"
#include "platform/ui_kit/src/theme.h"
#include "testing/harnesses/ui/src/harness.h"

namespace ui_kit {
namespace {

using testing_ui::find;
using testing_ui::settle;

// The page is dark, with a lightness of about 24 out of 255, which lets inked_rows tell bright
// text from it by a plain threshold.
constexpr Color kPage = rgb(0x06182B);
// 64 hexadecimal digits without a break opportunity, as a transaction id shows.
const std::string kTxid = "9f2c4e6a8b0d1f3a5c7e9b1d3f5a7c9e0b2d4f6a8c0e2b4d6f8a0c2e4b6d8f0a";

class ControlsTest : public ::testing::Test {
protected:
    // The application object exists before a fixture's own widgets are made.
    ControlsTest() { testing_ui::app(); }
    // The theme mode is set anew before each test, because text and icon colours read from
    // pictures depend on it.
    void SetUp() override { set_theme_mode(ThemeMode::Dark); }
};

// The padding of 16 matters to the tests: in a window 240 wide, content may reach x = 240 - 16 =
// 224 and has 208 pixels across.
Element page(std::vector<Element> children) {
    return column()
        .with_id("page")
        .full_width()
        .full_height()
        .padding(16)
        .gap(8)
        .background(kPage)
        .children_from(std::move(children));
}

// Stands in for a pointer coming over the widget. The event is handled at once, but callers still
// settle before they read visibility or sizes.
void enter(QWidget* w) {
    QEnterEvent event(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(w, &event);
}

void leave(QWidget* w) {
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(w, &event);
}

// Two wallet rows, each a hover group revealing its own close button.
struct HoverFixture : ControlsTest {
    testing_ui::Recorder<std::string> sent;
    Host host;
    // The group name carries the row's index, so hovering one row cannot reveal the other's
    // button. Without with_close the box is left out of the tree altogether, which is different
    // from being hidden.
    Element wallet_row(std::size_t i, bool with_close) {
        const std::string group = element_id("wallet-group", i);
        Element row_el = row()
                             .with_id(element_id("wallet", i))
                             .as_hover_group(group)
                             .height(40)
                             .gap(8)
                             .items(Align::Center)
                             .action(sent.send(element_id("select", i)))
                             .child(text("wallet " + std::to_string(i))
                                        .with_id(element_id("name", i))
                                        .ellipsis()
                                        .grow());
        if (with_close) {
            // The reveal is set on the box around the button, so tests read visibility from
            // "close-box-N" and click "close-N" inside it.
            row_el.child(box()
                             .reveal_on_hover(group)
                             .with_id(element_id("close-box", i))
                             .child(button(element_id("close", i), "")
                                        .with_icon("x")
                                        .action(sent.send(element_id("close", i)))));
        }
        return row_el;
    }
    Element tree(bool with_close = true) {
        return page({wallet_row(0, with_close), wallet_row(1, with_close)});
    }
};

TEST_F(HoverFixture, ARevealedChildShowsOnlyWhileItsGroupIsHoveredAndKeepsItsSpace) {
    host.apply(tree());
    // Qt calls a widget visible just when its ancestors are shown too, so the window has to be
    // open before visibility means anything.
    testing_ui::Window window(host, 300, 200);
    QWidget* row0 = find(host.widget(), "wallet-0");
    QWidget* close0 = find(host.widget(), "close-box-0");
    QWidget* close1 = find(host.widget(), "close-box-1");
    auto* name0 = find<QLabel>(host.widget(), "name-0");
    ASSERT_TRUE(row0 && close0 && close1 && name0);
    EXPECT_FALSE(close0->isVisible());
    EXPECT_FALSE(close1->isVisible());
    // The name grows into whatever the row has left, so its width would change if the hidden box
    // gave up its space.
    const int name_width = name0->width();

    enter(row0);
    settle();
    EXPECT_TRUE(close0->isVisible());
    EXPECT_FALSE(close1->isVisible()) << "another group's child stays hidden";
    EXPECT_EQ(name0->width(), name_width) << "the hidden child's space was kept";

    // An update while hovered keeps it shown; so does a revealed child made afresh.
    host.apply(tree());
    settle();
    EXPECT_TRUE(close0->isVisible());
    // The box is dropped and then made again while the row stays hovered. No second enter event is
    // sent, so the new box has to take up the group's present state by itself.
    host.apply(tree(false));
    host.apply(tree(true));
    settle();
    // The earlier pointer belonged to the box that the tree without close buttons dropped, so the
    // widget is looked up again and close0 is not used from here on.
    QWidget* fresh = find(host.widget(), "close-box-0");
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->isVisible());

    testing_ui::click(find(host.widget(), "close-0"));
    EXPECT_EQ(sent.sent, std::vector<std::string>{"close-0"}) << "the row hears nothing";

    leave(row0);
    settle();
    EXPECT_FALSE(fresh->isVisible());
    // The point is over the name, halfway down the row of height 40 and away from the close
    // button, so this click belongs to the row's own action.
    testing_ui::click_at(row0, QPoint(10, 20));
    EXPECT_EQ(sent.sent, (std::vector<std::string>{"close-0", "select-0"}));
}

TEST_F(HoverFixture, AChildNoLongerRevealedStaysShown) {
    host.apply(tree());
    testing_ui::Window window(host, 300, 200);
    QWidget* close0 = find(host.widget(), "close-box-0");
    ASSERT_FALSE(close0->isVisible());
    Element t = tree();
    // The element is changed in place within the tree: its id and position stay the same and just
    // the reveal goes. The existing widget must therefore be kept and shown, with no enter event
    // to help.
    find(t, "close-box-0")->revealed_by.clear();
    host.apply(std::move(t));
    settle();
    EXPECT_EQ(find(host.widget(), "close-box-0"), close0);
    EXPECT_TRUE(close0->isVisible());
}

// How many rows of the label's picture hold text pixels (bright on the dark page).
int inked_rows(QWidget* w) {
    const QImage shot = w->grab().toImage();
    int rows = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            // One bright pixel is enough to count a row, and the break keeps it from being counted
            // twice.
            if (shot.pixelColor(x, y).lightness() > 128) {
                ++rows;
                break;
            }
        }
    }
    return rows;
}

// The rows that one line of `sample` inks, drawn as the wrapped id below is (mono, 13 px).
int inked_rows_of_one_line(const std::string& sample) {
    // A host of its own keeps this measurement apart from the tree under test.
    Host probe;
    probe.apply(page({text(sample).with_id("probe").mono().text_size(13)}));
    testing_ui::Window window(probe, 240, 100);
    auto* label = find<QLabel>(probe.widget(), "probe");
    // A missing label gives 0, which the caller rejects before using the number, since any picture
    // with ink would pass a comparison with 0.
    return label ? inked_rows(label) : 0;
}

TEST_F(ControlsTest, TextThatBreaksAnywhereWrapsInsteadOfWidening) {
    struct Case {
        const char* name;
        bool in_row;
    };
    for (const Case c : {Case{"column", false}, Case{"row", true}}) {
        SCOPED_TRACE(c.name);
        Element id_text = text(kTxid).with_id("txid").mono().text_size(13).wrap_anywhere();
        // In the row the id shares the width with a button: it grows into the rest, and a minimum
        // width of 0 lets it become narrower than its text. Otherwise it is a direct child of the
        // page's column. Just the chosen branch runs, so id_text is moved from once.
        Element content = c.in_row ? row()
                                         .gap(8)
                                         .items(Align::Center)
                                         .child(std::move(id_text).grow().min_width(0))
                                         .child(button("copy", "").with_icon("copy"))
                                   : std::move(id_text);
        Host host;
        host.apply(page({std::move(content), text("below").with_id("below")}));
        testing_ui::Window window(host, 240, 400);
        auto* label = find<QLabel>(host.widget(), "txid");
        ASSERT_NE(label, nullptr);
        const int line = label->fontMetrics().height();
        // This is the width the id would take unbroken. It guards the test's premise, as a
        // narrower face would make the checks below say nothing about wrapping.
        const int one_line_width =
            label->fontMetrics().horizontalAdvance(QString::fromStdString(kTxid));
        ASSERT_GT(one_line_width, 240) << "the id must not fit on one line for this test";

        // The label's right edge, in window coordinates, must stay within the page's padding, at
        // 224 or less.
        EXPECT_LE(label->mapTo(window.widget(), QPoint(label->width(), 0)).x(), 240 - 16);
        EXPECT_GE(label->height(), 3 * line);
        // The text below starts under the last line, not over it.
        QWidget* below = find(host.widget(), "below");
        // Both positions are converted to window coordinates because the label may sit inside the
        // row while the text below sits in the page.
        EXPECT_GE(below->mapTo(window.widget(), QPoint()).y(),
                  label->mapTo(window.widget(), QPoint(0, label->height())).y());
        // Every line is painted, not only the first. Each line holds digits, so each inks at
        // least the rows a line of digits alone inks in the same face; the first line alone
        // would ink barely more than that.
        const int digits_ink = inked_rows_of_one_line("0123456789");
        ASSERT_GT(digits_ink, 0);
        // If a line of digits inks 10 rows, three painted lines ink at least 30 and pass the 20
        // asked for, while a single line stays near 10.
        EXPECT_GT(inked_rows(label), 2 * digits_ink);
        if (c.in_row) {
            // The id must not push its neighbour out either: the button has to end within the
            // padding too.
            QWidget* copy = find(host.widget(), "copy");
            EXPECT_LE(copy->mapTo(window.widget(), QPoint(copy->width(), 0)).x(), 240 - 16);
        }
    }
}

TEST_F(ControlsTest, TheKitsOwnIconsAreDrawn) {
    for (const char* name : {"sparkles", "send-horizontal", "qr-code", "file"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(has_icon(name));
        // At 24 pixels and scale 1 the picture has 576 pixels. The tint does not matter to the
        // count, which looks at alpha alone.
        const QImage image = qt::tinted_icon(name, 24, 1, Qt::white).toImage();
        ASSERT_FALSE(image.isNull());
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) inked += image.pixelColor(x, y).alpha() > 128;
        }
        // A line drawing: some ink, far from a filled square.
        EXPECT_GT(inked, 24);
        // Together the two limits accept 25 to 287 inked pixels, which rules out both an empty
        // picture and a filled square.
        EXPECT_LT(inked, 24 * 24 / 2);
    }
}

TEST_F(ControlsTest, AButtonsOwnTextColourTintsItsIconUnlessItIsDisabled) {
    // The most frequent opaque colour of the button's icon as drawn in `mode`.
    const auto ink = [](QPushButton* button, QIcon::Mode mode = QIcon::Normal) {
        // The icon is asked for its picture in the given mode, so the disabled look can be read
        // without disabling the button.
        const QImage image = button->icon().pixmap(16, mode).toImage();
        std::map<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Half-transparent edge pixels are skipped, because their colour may be rounded
                // away from the tint.
                if (c.alpha() == 255) ++counts[c.rgb()];
            }
        }
        // The projection compares the entries by their count, not by their colour key.
        const auto most = std::ranges::max_element(counts, {}, &std::pair<const QRgb, int>::second);
        // A picture without opaque pixels gives an invalid QColor, which equals none of the
        // expected colours, so the comparison fails instead of reading past the map's end.
        return most == counts.end() ? QColor() : QColor(most->first);
    };
    Host host;
    host.apply(page({button("red", "")
                         .with_icon("x")
                         .with_variant(ButtonVariant::Flat)
                         .text_color(rgb(0xFF7878)),
                     button("plain", "").with_icon("x").with_variant(ButtonVariant::Flat)}));
    testing_ui::Window window(host, 240, 200);
    EXPECT_EQ(ink(find<QPushButton>(host.widget(), "red")), QColor(0xFF, 0x78, 0x78));
    const auto qcolor = [](Color c) { return QColor(c.r, c.g, c.b); };
    EXPECT_EQ(ink(find<QPushButton>(host.widget(), "plain")), qcolor(theme().color("foreground")));
    // This is the same button that was red above: its own text colour must give way to the theme's
    // muted colour in the disabled picture.
    EXPECT_EQ(ink(find<QPushButton>(host.widget(), "red"), QIcon::Disabled),
              qcolor(theme().color("muted.foreground")));
}

TEST_F(ControlsTest, TheRecordingDesktopTakesTheClipboardAndLinksWhileItLives) {
    // Declared outside the block because it is filled while the outer desktop lives and compared
    // after both desktops are gone.
    std::optional<std::string> outer_read;
    {
        testing_ui::RecordingDesktop outer;
        outer.clipboard = "outer";
        {
            // A second recorder made while the first lives takes over the calls. Its clipboard
            // starts without text and does not fall back to the outer one's.
            testing_ui::RecordingDesktop inner;
            EXPECT_EQ(clipboard_text(), std::nullopt) << "a clipboard without text";
            copy_text(kTxid);
            EXPECT_EQ(clipboard_text(), kTxid);
            EXPECT_TRUE(open_url("https://explorer.example/tx/" + kTxid));
            EXPECT_EQ(inner.copied, std::vector<std::string>{kTxid});
            EXPECT_EQ(inner.opened,
                      std::vector<std::string>{"https://explorer.example/tx/" + kTxid});
            // From here the recorder answers that opening failed, and open_url must pass that
            // answer on to its caller.
            inner.opens = false;
            EXPECT_FALSE(open_url("https://explorer.example/")) << "a failure is told";
        }
        // The inner recorder has ended, so this read reaches the outer one again. Its text was set
        // before the inner one existed and must have survived the copy made meanwhile.
        outer_read = clipboard_text();
        EXPECT_TRUE(outer.copied.empty());
        EXPECT_TRUE(outer.opened.empty());
    }
    EXPECT_EQ(outer_read, "outer");
}

TEST_F(ControlsTest, OnlyWebAddressesAreOpened) {
    struct Case {
        const char* url;
        bool opened;
    };
    // An address passes with http or https in either letter case and a host after it; a port, path
    // and fragment may follow. Other schemes, a missing scheme, an empty host and a space in the
    // host are refused.
    const Case cases[] = {
        {"https://explorer.example/tx/ab#blinded=100,aa,bb", true},
        {"HTTPS://Explorer.Example/tx/ab", true},
        {"http://127.0.0.1:3000/tx/ab", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"explorer.example/tx/ab", false},
        {"/tmp/x.html", false},
        {"https://", false},
        {"ftp://explorer.example/tx", false},
        {"", false},
        {"https://explorer example/tx", false},
    };
    testing_ui::RecordingDesktop desktop;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Emptied for each case, so the count below is 0 or 1 for this address alone.
        desktop.opened.clear();
        EXPECT_EQ(open_url(c.url), c.opened);
        // A refused address must not reach the desktop at all; a false result by itself could also
        // mean that the desktop had failed to open it.
        EXPECT_EQ(desktop.opened.size(), c.opened ? 1u : 0u);
    }
}

TEST_F(ControlsTest, TheSystemClipboardReadsBackTextAndNothingForOtherContent) {
    // No recording desktop lives in this test, so the kit's calls go to the application's real
    // clipboard.
    QClipboard* clipboard = QGuiApplication::clipboard();
    copy_text("tlq1qq" + kTxid);
    EXPECT_EQ(clipboard->text().toStdString(), "tlq1qq" + kTxid);
    EXPECT_EQ(clipboard_text(), "tlq1qq" + kTxid);
    // The clipboard takes ownership in setMimeData, so the test does not delete this object.
    auto* image_only = new QMimeData;
    image_only->setImageData(QImage(4, 4, QImage::Format_RGB32));
    clipboard->setMimeData(image_only);
    // Content without text reads as no value, which callers can tell apart from an empty string.
    EXPECT_EQ(clipboard_text(), std::nullopt);
}

// Three fee presets as a line of radios, the second chosen.
struct RadioFixture : ControlsTest {
    // Holds the indices reported by on_pick in order, so a choice reported twice or not at all
    // shows up.
    std::vector<std::size_t> picked;
    Host host;
    Element tree(std::optional<std::size_t> selected, bool enabled = true,
                 std::vector<std::string> labels = {"Slow (1)", "Normal (2)", "Fast (5)"}) {
        // The handler notes the index and leaves the selection alone, so the checked radio after
        // the next apply depends on what that tree was given.
        return page({radio_group("fee-preset", std::move(labels), selected)
                         .row_dir()
                         .gap(12)
                         .disabled(!enabled)
                         .with_tooltip("Fee rate")
                         .on_pick([this](std::size_t i) { picked.push_back(i); })});
    }
    // Each radio's id is built from the group's id and its index. An index past the last option
    // gives null.
    QRadioButton* radio(std::size_t i) {
        return find<QRadioButton>(host.widget(),
                                  QString::fromStdString(element_id("fee-preset", i)));
    }
    std::vector<bool> checked() {
        std::vector<bool> out;
        // The loop ends at the first index without a radio, so the length of the result also tells
        // how many options exist.
        for (std::size_t i = 0; radio(i); ++i) out.push_back(radio(i)->isChecked());
        return out;
    }
};

TEST_F(RadioFixture, ChoosingARadioSendsItsIndexAndTheTreeDecidesWhatIsChecked) {
    host.apply(tree(1));
    testing_ui::Window window(host, 400, 200);
    ASSERT_NE(find(host.widget(), "fee-preset"), nullptr);
    EXPECT_EQ(checked(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(radio(0)->text(), "Slow (1)");
    // A line of radios: side by side.
    EXPECT_EQ(radio(0)->y(), radio(2)->y());
    EXPECT_LT(radio(0)->x(), radio(2)->x());

    testing_ui::click(radio(2));
    EXPECT_EQ(picked, std::vector<std::size_t>{2});
    EXPECT_EQ(checked(), (std::vector<bool>{false, false, true})) << "the choice shows at once";
    // The last tree applied still selects index 1, so going back to it is not reported, even
    // though the widget showed index 2 in between.
    testing_ui::click(radio(1));
    EXPECT_EQ(picked, (std::vector<std::size_t>{2})) << "the selected radio is no new choice";

    // The model kept the second preset: the next tree shows it again.
    host.apply(tree(1));
    EXPECT_EQ(checked(), (std::vector<bool>{false, true, false}));
    // No preset (a custom rate typed), and an index outside the options, check nothing.
    host.apply(tree(std::nullopt));
    EXPECT_EQ(checked(), (std::vector<bool>{false, false, false}));
    host.apply(tree(7));
    EXPECT_EQ(checked(), (std::vector<bool>{false, false, false}));
    // With nothing selected in the tree, the first option counts as a new choice and is reported.
    testing_ui::click(radio(0));
    EXPECT_EQ(picked, (std::vector<std::size_t>{2, 0}));
}

TEST_F(RadioFixture, ADisabledGroupTakesNoChoiceAndOptionsFollowTheTree) {
    host.apply(tree(0, false));
    testing_ui::Window window(host, 400, 200);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(radio(i)->isEnabled()) << i;
        testing_ui::click(radio(i));
    }
    EXPECT_TRUE(picked.empty());
    // A disabled group still shows the tree's selection, and the clicks on its radios have not
    // moved it.
    EXPECT_EQ(checked(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(find(host.widget(), "fee-preset")->toolTip(), "Fee rate");

    // Fewer options, then more: the ids and labels follow, the same widget stays.
    QWidget* group = find(host.widget(), "fee-preset");
    // Going from three options to two also moves the selection from 0 to 1, so labels, count and
    // checked state all change in one update.
    host.apply(tree(1, true, {"12 words", "24 words"}));
    EXPECT_EQ(find(host.widget(), "fee-preset"), group);
    EXPECT_EQ(radio(2), nullptr);
    EXPECT_EQ(radio(1)->text(), "24 words");
    EXPECT_EQ(checked(), (std::vector<bool>{false, true}));
    host.apply(tree(3, true, {"a", "b", "c", "d"}));
    EXPECT_EQ(checked(), (std::vector<bool>{false, false, false, true}));
    // This option was absent from the previous tree. Its click must be reported exactly once,
    // under its own index.
    testing_ui::click(radio(2));
    EXPECT_EQ(picked, std::vector<std::size_t>{2});
}

TEST_F(RadioFixture, ArrowKeysMoveTheChoice) {
    host.apply(tree(0));
    testing_ui::Window window(host, 400, 200);
    // The arrow key moves on from the radio that has the focus, so the first one is given it
    // before the key is pressed.
    radio(0)->setFocus();
    testing_ui::press(radio(0), Qt::Key_Right);
    // Moving by key counts as a choice like a click does: index 1 is reported, once.
    EXPECT_EQ(picked, std::vector<std::size_t>{1});
}

}  // namespace
}  // namespace ui_kit
