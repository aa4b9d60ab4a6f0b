// The renderer against a real (offscreen) widget tree: what survives an update, what a click
// reaches, how overlays hold the mouse and the keyboard, and how the long list stays small.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <functional>

#include "platform/ui_kit/src/element.h"
#include "platform/ui_kit/src/host.h"
#include "platform/ui_kit/src/qt/paint_cache.h"
#include "platform/ui_kit/src/theme.h"
#include "testing/harnesses/ui/src/harness.h"

namespace ui_kit {
namespace {

using testing_ui::find;
using testing_ui::settle;

// Both colours are painted by the trees and used again in the pixel checks, so a test compares
// with the very value it drew.
constexpr Color kPage = rgb(0x06182B);
constexpr Color kScrim = rgba(0x04121FB8);

class RenderTest : public ::testing::Test {
protected:
    // The application comes first because the tests make widgets, and the mode is set anew so that
    // no test inherits it from another.
    void SetUp() override {
        testing_ui::app();
        set_theme_mode(ThemeMode::Dark);
    }
};

// The padding of 16 keeps children away from the edges, so a pixel near a corner shows the bare
// page background, or whatever layer lies over it.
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

// Follows one field through three trees: with it, with it moved down by a new sibling, and without
// it. Widget state must outlast the second, the entity's text also the third.
TEST_F(RenderTest, TypedTextCaretAndFocusSurviveAnUpdateThatKeepsTheInput) {
    // The three options are placeholder, multi-line and masked, in that order.
    auto amount = TextInput::create({"Amount", false, false});
    Host host;
    auto tree = [&](bool with_input, const std::string& title, bool extra_before) {
        std::vector<Element> kids;
        kids.push_back(text(title).with_id("title"));
        if (extra_before) kids.push_back(text("a new line above the input"));
        if (with_input) kids.push_back(text_input(amount).with_id("amount"));
        kids.push_back(button("ok", "OK"));
        return page(std::move(kids));
    };
    host.apply(tree(true, "first", false));
    testing_ui::Window window(host, 400, 300);

    // This pointer is compared after the update: the same pointer means that the widget was kept,
    // not rebuilt and filled in again.
    auto* edit = find<QLineEdit>(host.widget(), "amount");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->placeholderText(), "Amount");
    testing_ui::click(edit);
    testing_ui::type(edit, "12.5");
    testing_ui::press(edit, Qt::Key_Left);
    // Starts at index 1 and takes two characters, so "12.5" has "2." selected. A rebuilt field
    // would lose this even if its text were copied over.
    edit->setSelection(1, 2);
    ASSERT_TRUE(edit->hasFocus());
    EXPECT_EQ(amount->text(), "12.5");

    // New texts around it, and a sibling inserted before it: the input is matched by its id.
    host.apply(tree(true, "second", true));
    settle();
    EXPECT_EQ(find<QLineEdit>(host.widget(), "amount"), edit);
    EXPECT_EQ(edit->text(), "12.5");
    EXPECT_EQ(edit->selectionStart(), 1);
    EXPECT_EQ(edit->selectedText(), "2.");
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(find<QLabel>(host.widget(), "title")->text(), "second");

    host.apply(tree(false, "third", false));
    settle();
    // Without the element the widget goes and the entity lets go of it, but the typed text stays
    // in the entity and can be shown again later.
    EXPECT_EQ(find<QLineEdit>(host.widget(), "amount"), nullptr);
    EXPECT_EQ(amount->binding(), nullptr);
    EXPECT_EQ(amount->text(), "12.5");
}

// The id alone does not decide which widget is kept: with another entity behind the same id, the
// old text must not carry over.
TEST_F(RenderTest, ANewEntityUnderTheSameIdStartsEmpty) {
    auto first = TextInput::create({});
    Host host;
    host.apply(page({text_input(first).with_id("memo")}));
    testing_ui::Window window(host, 300, 200);
    auto* edit = find<QLineEdit>(host.widget(), "memo");
    testing_ui::click(edit);
    testing_ui::type(edit, "old note");

    // The form was dropped and made afresh: nothing typed into the old one may show.
    auto second = TextInput::create({});
    host.apply(page({text_input(second).with_id("memo")}));
    settle();
    // Looks the field up again instead of using the earlier pointer, since the old widget may be
    // gone after the update.
    auto* fresh = find<QLineEdit>(host.widget(), "memo");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->text(), "");
    EXPECT_NE(second->binding(), nullptr);
    // The old entity must lose its binding, or it would still point at a field that now belongs to
    // the second one.
    EXPECT_EQ(first->binding(), nullptr);
}

// Listens in two places, on the entity through subscribe and on the element through on_text, and
// expects both to hear about edits by the user and neither about set_text.
TEST_F(RenderTest, ProgramTextShowsWithoutAChangeEventAndEditsRaiseOne) {
    auto search = TextInput::create({});
    std::vector<std::string> subscribed;
    std::vector<std::string> from_element;
    search->subscribe([&](const std::string& t) { subscribed.push_back(t); });
    Host host;
    host.apply(page({text_input(search).with_id("search").on_text(
        [&](const std::string& t) { from_element.push_back(t); })}));
    testing_ui::Window window(host, 300, 200);
    auto* edit = find<QLineEdit>(host.widget(), "search");

    search->set_text("ab");
    // Read without settling: set_text on a bound entity reaches the widget at once.
    EXPECT_EQ(edit->text(), "ab");
    EXPECT_TRUE(subscribed.empty());

    testing_ui::click(edit);
    // The click may leave the caret anywhere in the text. Moving it to the end, without selecting,
    // makes the typed "c" give "abc".
    edit->end(false);
    testing_ui::type(edit, "c");
    // One entry holding the whole text shows that the event was raised once and carries the full
    // text, not just the added letter.
    EXPECT_EQ(subscribed, std::vector<std::string>{"abc"});
    EXPECT_EQ(from_element, std::vector<std::string>{"abc"});
}

// The entity's options choose the widget: masked gives a QLineEdit in password mode, multi-line a
// QPlainTextEdit. Text then passes both ways, from typing to the entity and from set_text to the
// widget.
TEST_F(RenderTest, MaskedAndMultiLineInputsFollowTheirEntity) {
    auto pin = TextInput::create({"", false, true});
    auto phrase = TextInput::create({"", true, false});
    Host host;
    host.apply(page({text_input(pin).with_id("pin"), text_input(phrase).with_id("phrase")}));
    testing_ui::Window window(host, 300, 300);
    auto* pin_edit = find<QLineEdit>(host.widget(), "pin");
    ASSERT_NE(pin_edit, nullptr);
    EXPECT_EQ(pin_edit->echoMode(), QLineEdit::Password);
    auto* area = find<QPlainTextEdit>(host.widget(), "phrase");
    ASSERT_NE(area, nullptr);
    testing_ui::click(area);
    testing_ui::type(area, "abandon ability");
    EXPECT_EQ(phrase->text(), "abandon ability");
    phrase->set_text("zoo");
    EXPECT_EQ(area->toPlainText(), "zoo");
}

TEST_F(RenderTest, ClicksReachTheirHandlerUnlessDisabledOrBusy) {
    // sent.send(value) makes a handler that adds the value to sent.sent, so that list shows which
    // handlers ran and in what order.
    testing_ui::Recorder<std::string> sent;
    Host host;
    host.apply(page({
        button("send", "Send").action(sent.send("send")),
        button("send-disabled", "Send").action(sent.send("disabled")).disabled(),
        button("send-busy", "Send").action(sent.send("busy")).busy_if(),
        row().with_id("asset-row").height(40).action(sent.send("row")).child(text("L-BTC")),
    }));
    testing_ui::Window window(host, 300, 300);
    // Clicks each one once and in this order. The row is an ordinary container with an action,
    // clicked like a button.
    for (const char* id : {"send", "send-disabled", "send-busy", "asset-row"}) {
        auto* w = find(host.widget(), id);
        ASSERT_NE(w, nullptr) << id;
        testing_ui::click(w);
    }
    // The two missing names are the point: a disabled and a busy button swallow the click even
    // though both carry an action.
    EXPECT_EQ(sent.sent, (std::vector<std::string>{"send", "row"}));
}

TEST_F(RenderTest, MenusSelectsAndCheckboxesSendTheChosenValue) {
    testing_ui::Recorder<std::string> sent;
    std::vector<std::size_t> picked;
    std::vector<bool> toggled;
    Host host;
    host.apply(page({
        button("export", "Export CSV")
            .with_icon("download")
            .with_menu({{"export-lines", "One line per asset", "", sent.send("lines")},
                        {"export-columns", "One column per asset", "", sent.send("columns")}}),
        select("network", {"Liquid", "Bitcoin"}, 0).on_pick([&](std::size_t i) {
            picked.push_back(i);
        }),
        checkbox("amp0", "AMP0 account", false).on_check([&](bool on) { toggled.push_back(on); }),
    }));
    testing_ui::Window window(host, 300, 300);

    auto* export_button = find<QPushButton>(host.widget(), "export");
    ASSERT_NE(export_button, nullptr);
    ASSERT_NE(export_button->menu(), nullptr);
    // A menu entry's id becomes the object name of its QAction, so the entry can be found and
    // triggered without opening the menu on screen.
    auto* columns = export_button->menu()->findChild<QAction*>("export-columns");
    ASSERT_NE(columns, nullptr);
    columns->trigger();
    EXPECT_EQ(sent.sent, std::vector<std::string>{"columns"});

    auto* combo = find<QComboBox>(host.widget(), "network");
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText(), "Liquid");
    // Emits the signal Qt sends when the user picks an entry, which avoids opening the drop-down
    // list. The handler gets the index, so 1 stands for "Bitcoin".
    emit combo->activated(1);
    EXPECT_EQ(picked, std::vector<std::size_t>{1});

    QWidget* amp0 = find(host.widget(), "amp0");
    // Clicks 6 pixels from the left edge at half the height, which lands on the box itself however
    // wide the widget is laid out.
    testing_ui::click_at(amp0, QPoint(6, amp0->height() / 2));
    EXPECT_EQ(toggled, std::vector<bool>{true});
    // The model decides: until a new tree says checked, a rebuild shows the value it gives.
    host.apply(page({checkbox("amp0", "AMP0 account", false)}));
    // The click had ticked the box, yet the new tree says false, and the tree wins over the state
    // of the widget.
    EXPECT_FALSE(find<QCheckBox>(host.widget(), "amp0")->isChecked());
}

// Several requests before control returns to the event loop must lead to a single call of the
// view.
TEST_F(RenderTest, RenderRequestsAreCoalesced) {
    int views = 0;
    Host host;
    host.set_view([&] {
        ++views;
        return page({text("n")});
    });
    for (int i = 0; i < 5; ++i) host.request_render();
    // A request merely schedules: the view has not run yet, and the first settle runs it once for
    // all five.
    EXPECT_EQ(views, 0);
    settle();
    EXPECT_EQ(views, 1);
    EXPECT_EQ(host.renders(), 1u);
}

// The handler asks for a render at once from inside a click on a button of that same tree.
// Replacing the button then would destroy an object whose code is still running, so the host has
// to put the render off.
TEST_F(RenderTest, ARenderAskedForInsideAHandlerWaitsForTheHandler) {
    Host host;
    bool rebuilt_inside = false;
    std::size_t renders_inside = 0;
    host.set_view([&] {
        return page({button("toggle", "Toggle").action([&] {
            // The button that runs this must not be replaced while it runs.
            host.render_now();
            // The first render made the count 1. If render_now had rebuilt on the spot, it would
            // read 2 here and set the flag.
            renders_inside = host.renders();
            rebuilt_inside = renders_inside != 1;
        })});
    });
    host.render_now();
    testing_ui::Window window(host, 300, 200);
    testing_ui::click(find(host.widget(), "toggle"));
    EXPECT_FALSE(rebuilt_inside);
    settle();
    // The delayed render did take place: one before the click and one after the handler. This also
    // proves that the handler ran, since the flag alone would stay false without it.
    EXPECT_EQ(host.renders(), 2u);
}

// A page with a button and an input, a lower popup whose layer is transparent, and a top popup
// whose layer is the dimming scrim.
Element stacked(testing_ui::Recorder<std::string>& sent, const std::shared_ptr<TextInput>& page_in,
                const std::shared_ptr<TextInput>& lower_in, const std::shared_ptr<TextInput>& a,
                const std::shared_ptr<TextInput>& b, bool with_popups) {
    // The root is a plain box, so the absolute layers added to it later lie over the page instead
    // of below it in a column.
    Element root = box().with_id("root").full_width().full_height().background(kPage);
    root.child(page({button("page-button", "Page").action(sent.send("page")),
                     text_input(page_in).with_id("page-input")}));
    // Without popups the root has the page alone. The page is built the same way in both trees, so
    // its widgets carry over when the popups open.
    if (!with_popups) return root;
    // A layer covers the root, stops the mouse and centres its card. What differs between the two
    // popups is the scrim colour and the card.
    auto layer = [](Color scrim, Element card) {
        return column().absolute().blocks_mouse().centered().padding(24).background(scrim).child(
            std::move(card));
    };
    root.child(layer(kTransparent,
                     column()
                         .with_id("lower-card")
                         .width(200)
                         .padding(16)
                         .background(rgb(0x0B2B45))
                         .child(text_input(lower_in).with_id("lower-input"))
                         .child(button("lower-button", "Lower").action(sent.send("lower")))));
    // Added last, so it lies above the lower popup: the order of the children is the order of
    // stacking.
    root.child(layer(kScrim, column()
                                 .with_id("top-card")
                                 .width(160)
                                 .padding(16)
                                 .gap(8)
                                 .background(rgb(0x0B2B45))
                                 .child(text_input(a).with_id("top-a"))
                                 .child(text_input(b).with_id("top-b"))
                                 .child(button("top-ok", "OK").action(sent.send("top")))));
    return root;
}

// Keeps the inputs as members so that the trees with and without popups share the same entities.
// The host is declared last and therefore destroyed first, before the recorder and the inputs that
// its tree refers to.
struct OverlayFixture : RenderTest {
    testing_ui::Recorder<std::string> sent;
    std::shared_ptr<TextInput> page_in = TextInput::create({});
    std::shared_ptr<TextInput> lower_in = TextInput::create({});
    std::shared_ptr<TextInput> a = TextInput::create({});
    std::shared_ptr<TextInput> b = TextInput::create({});
    Host host;
    Element tree(bool with_popups) { return stacked(sent, page_in, lower_in, a, b, with_popups); }
};

TEST_F(OverlayFixture, OnlyTheTopLayerDimsThePage) {
    host.apply(tree(true));
    testing_ui::Window window(host, 480, 360);
    // A corner that both layers cover but no card does: dimmed once, not twice.
    const QColor got = testing_ui::pixel(host.widget(), QPoint(3, 3));
    const double alpha = kScrim.a / 255.0;
    // The usual mix of a half-transparent colour over a solid one. For blue, scrim 31 over page 43
    // at 184/255 gives about 34.3. Dimming a second time would give about 31.9, which falls
    // outside the tolerance of 2.
    auto blend = [&](int page_c, int scrim_c) { return scrim_c * alpha + page_c * (1 - alpha); };
    EXPECT_NEAR(got.red(), blend(kPage.r, kScrim.r), 2);
    EXPECT_NEAR(got.green(), blend(kPage.g, kScrim.g), 2);
    EXPECT_NEAR(got.blue(), blend(kPage.b, kScrim.b), 2);
}

// Both buttons lie under the top layer, one on the page and one on the lower card, and neither may
// receive a click made at its own centre.
TEST_F(OverlayFixture, ClicksOnCoveredPointsReachNothingBeneath) {
    host.apply(tree(true));
    testing_ui::Window window(host, 480, 360);
    for (const char* id : {"page-button", "lower-button"}) {
        QWidget* covered = find(host.widget(), id);
        ASSERT_NE(covered, nullptr);
        // Expressed in window coordinates, because the click is made at a point of the window and
        // not on a chosen widget.
        const QPoint centre = covered->mapTo(window.widget(), covered->rect().center());
        QWidget* receiver = testing_ui::click_through(window.widget(), centre);
        EXPECT_NE(receiver, covered) << id;
        // A child of the button would pass the click on to the button's area, so the receiver may
        // not be inside it either.
        EXPECT_FALSE(covered->isAncestorOf(receiver)) << id;
    }
    EXPECT_TRUE(sent.sent.empty());
    // The counterpart: a button on the top card still works, so the layers block what lies beneath
    // them and not everything.
    testing_ui::click(find(host.widget(), "top-ok"));
    EXPECT_EQ(sent.sent, std::vector<std::string>{"top"});
}

TEST_F(OverlayFixture, TabStaysInsideTheTopLayer) {
    // Starts without popups so that the page's input can take the focus first; there would be
    // nothing to take away otherwise.
    host.apply(tree(false));
    testing_ui::Window window(host, 480, 360);
    auto* page_edit = find<QLineEdit>(host.widget(), "page-input");
    testing_ui::click(page_edit);
    ASSERT_TRUE(page_edit->hasFocus());

    // A popup opening takes the focus away from the page beneath it.
    host.apply(tree(true));
    settle();
    EXPECT_FALSE(page_edit->hasFocus());

    QWidget* top_card = find(host.widget(), "top-card");
    std::vector<QString> visited;
    // Six presses over three stops go round twice, so the step from the last stop back to the
    // first is taken inside the loop.
    for (int i = 0; i < 6; ++i) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        testing_ui::press(focus, Qt::Key_Tab);
        focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_TRUE(top_card->isAncestorOf(focus)) << focus->objectName().toStdString();
        visited.push_back(focus->objectName());
    }
    // Each entry is the focus after a press, so the first one is where Tab leads from the place
    // the opening popup gave the focus.
    EXPECT_EQ(visited[0], "top-a");
    EXPECT_EQ(visited[1], "top-b");
    EXPECT_EQ(visited[2], "top-ok");
    EXPECT_EQ(visited[3], "top-a");
    // The sixth press ended on "top-ok", so one step back is "top-b".
    testing_ui::press(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "top-b");
}

// Counts built rows and live row widgets to show that the cost follows the height of the view and
// not the 10000 rows of the list.
TEST_F(RenderTest, ALongListBuildsOnlyTheRowsInView) {
    constexpr std::size_t kRows = 10000;
    constexpr float kRowHeight = 32;
    auto scroll = std::make_shared<ScrollState>();
    std::size_t built = 0;
    // The row builder copies the suffix, because the list calls it again while scrolling, long
    // after this call has returned. The other captures are locals of the test and outlive the
    // host.
    auto tree = [&](const std::string& suffix) {
        return page({list(
                         "rows", kRows, kRowHeight,
                         [&, suffix](std::size_t i) {
                             ++built;
                             return row()
                                 .with_id("row-" + std::to_string(i))
                                 .height(kRowHeight)
                                 .child(text("transaction " + std::to_string(i) + suffix));
                         },
                         scroll)
                         .grow()});
    };
    Host host;
    host.apply(tree(""));
    testing_ui::Window window(host, 400, 340);
    settle();
    auto* view = find<QListView>(host.widget(), "rows");
    ASSERT_NE(view, nullptr);
    // The whole rows that fit, plus two for rows cut off at the top and the bottom. A view 300
    // high would give 300 / 32 = 9, plus 2, so 11.
    const std::size_t in_view =
        static_cast<std::size_t>(view->viewport()->height() / kRowHeight) + 2;
    auto live = [&] { return testing_ui::find_all(host.widget(), "row-").size(); };
    EXPECT_GT(live(), 0u);
    EXPECT_LE(live(), in_view);
    EXPECT_EQ(host.live_rows("rows"), live());
    EXPECT_NE(find(host.widget(), "row-0"), nullptr);

    // The bar counts in pixels, so row 5000 starts at 5000 * 32 = 160000.
    view->verticalScrollBar()->setValue(5000 * static_cast<int>(kRowHeight));
    settle();
    EXPECT_LE(live(), in_view);
    // Rows that leave the view lose their widgets, otherwise scrolling would pile them up.
    EXPECT_EQ(find(host.widget(), "row-0"), nullptr);
    EXPECT_NE(find(host.widget(), "row-5000"), nullptr);
    // The shared scroll state follows the bar, which lets a later tree or another host open at the
    // same place.
    EXPECT_FLOAT_EQ(scroll->y(), 5000 * kRowHeight);
    // Covers the first view and the jump together: the thousands of rows between them were passed
    // over without being built.
    EXPECT_LT(built, 100u);

    // A new tree rebuilds the rows in view, where the user left the list.
    host.apply(tree(" (updated)"));
    settle();
    EXPECT_EQ(view->verticalScrollBar()->value(), 5000 * static_cast<int>(kRowHeight));
    // The row is looked up again since the new tree rebuilds it; the changed suffix proves that
    // the new builder was used.
    auto* label = find(host.widget(), "row-5000")->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "transaction 5000 (updated)");
    EXPECT_LE(live(), in_view);
}

// The position is kept in a ScrollState owned by the test and not by the widget, so it outlasts
// both an update and the loss of the whole host.
TEST_F(RenderTest, AScrollPositionOutlivesTheWidgetsThatShowedIt) {
    auto scroll = std::make_shared<ScrollState>();
    auto tree = [&] {
        Element content = column().with_id("content").gap(4);
        // 60 lines of 20 with 59 gaps of 4 make 1436 pixels, far more than the window of 240, so a
        // position of 300 is well within range.
        for (int i = 0; i < 60; ++i) content.child(text("line " + std::to_string(i)).height(20));
        return page(
            {column().with_id("scroller").grow().scroll_y(scroll).child(std::move(content))});
    };
    {
        // The host and window live in this block alone; when it ends, the widgets are gone and the
        // scroll state remains.
        Host host;
        host.apply(tree());
        testing_ui::Window window(host, 300, 240);
        auto* area = find<QScrollArea>(host.widget(), "scroller");
        ASSERT_NE(area, nullptr);
        area->verticalScrollBar()->setValue(300);
        // An update with an equal tree must leave the bar where it is.
        host.apply(tree());
        settle();
        EXPECT_EQ(area->verticalScrollBar()->value(), 300);
    }
    EXPECT_FLOAT_EQ(scroll->y(), 300);
    // The page shown again (new widgets) opens where the user left it.
    Host again;
    again.apply(tree());
    testing_ui::Window window(again, 300, 240);
    settle();
    EXPECT_EQ(find<QScrollArea>(again.widget(), "scroller")->verticalScrollBar()->value(), 300);
}

// The colours are set on the row and read on the label inside it. The label names no colour of its
// own, so it has to follow the row in both states.
TEST_F(RenderTest, HoverRecoloursTheTextInsideAndSurvivesAnUpdate) {
    HoverStyle hover;
    hover.background = rgb(0x103652);
    hover.text_color = rgb(0xE4F1FA);
    auto tree = [&] {
        return page({row()
                         .with_id("segment")
                         .height(28)
                         .padding(12, 0)
                         .text_color(rgb(0x8FB3CC))
                         .hover(hover)
                         .cursor(Cursor::Pointer)
                         .child(text("All").with_id("segment-label"))});
    };
    Host host;
    host.apply(tree());
    testing_ui::Window window(host, 300, 200);
    auto* segment = find(host.widget(), "segment");
    auto* label = find<QLabel>(host.widget(), "segment-label");
    EXPECT_EQ(segment->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0x8F, 0xB3, 0xCC));

    // The enter and leave events are sent by hand, so the test does not depend on where the real
    // pointer is.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(segment, &enter);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0xE4, 0xF1, 0xFA));
    host.apply(tree());
    // The update came while the pointer was inside. The tree still names the normal colour, but
    // the hover state has to win until the leave event.
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0xE4, 0xF1, 0xFA));

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(segment, &leave);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0x8F, 0xB3, 0xCC));
}

TEST_F(RenderTest, CanvasPaintsItsQuads) {
    Host host;
    host.apply(page({canvas(40, 40, [](Painter& p, float w, float h, float) {
                         // White covers the full 40 by 40, then a black square covers 10 to 19
                         // both ways. So (2, 2) must be white and (15, 15) black; the second call
                         // paints over the first.
                         p.fill_rect(0, 0, w, h, rgb(0xFFFFFF));
                         p.fill_rect(10, 10, 10, 10, rgb(0x000000));
                     }).with_id("qr")}));
    testing_ui::Window window(host, 200, 200);
    QWidget* qr = find(host.widget(), "qr");
    ASSERT_NE(qr, nullptr);
    EXPECT_EQ(qr->size(), QSize(40, 40));
    EXPECT_EQ(testing_ui::pixel(qr, QPoint(2, 2)), QColor(Qt::white));
    EXPECT_EQ(testing_ui::pixel(qr, QPoint(15, 15)), QColor(Qt::black));
}

// Uses one pointer throughout, so it is the same button that goes from enabled to disabled and
// back, and the cursor has to be set again on the way back.
TEST_F(RenderTest, AButtonShowsTheHandAgainOnceEnabledAgain) {
    Host host;
    auto tree = [](bool enabled) { return page({button("go", "Go").disabled(!enabled)}); };
    host.apply(tree(true));
    testing_ui::Window window(host, 200, 200);
    auto* go = find<QPushButton>(host.widget(), "go");
    ASSERT_NE(go, nullptr);
    EXPECT_EQ(go->cursor().shape(), Qt::PointingHandCursor);
    host.apply(tree(false));
    EXPECT_EQ(go->cursor().shape(), Qt::ArrowCursor);
    host.apply(tree(true));
    EXPECT_EQ(go->cursor().shape(), Qt::PointingHandCursor);
}

// A canvas that names what it shows is painted again only when that changes: a QR code of
// hundreds of squares must not be drawn on every frame.
TEST_F(RenderTest, ACanvasKeepsItsPaintingWhileItsSourceStays) {
    // Counts calls of the painting callback. The tests below compare counts and expect no fixed
    // number, since showing a window may paint more than once.
    int paints = 0;
    auto tree = [&paints](std::shared_ptr<const void> source) {
        return page({canvas(40, 40,
                            [&paints](Painter& p, float w, float h, float) {
                                ++paints;
                                p.fill_rect(0, 0, w, h, rgb(0xFFFFFF));
                            })
                         .painting(std::move(source))
                         .with_id("qr")});
    };
    // The source is passed on as a pointer to const void, so its content cannot be compared; what
    // tells one source from another is the object it points to.
    const auto first = std::make_shared<const int>(1);
    Host host;
    host.apply(tree(first));
    testing_ui::Window window(host, 200, 200);
    settle();
    ASSERT_GT(paints, 0);
    const int painted = paints;
    host.apply(tree(first));
    settle();
    // The second tree has a new callback but the same source, so the kept painting is shown and
    // the callback is not called.
    EXPECT_EQ(paints, painted);

    host.apply(tree(std::make_shared<const int>(2)));
    settle();
    EXPECT_GT(paints, painted) << "a new source is painted";
    const int again = paints;
    host.apply(tree(nullptr));
    settle();
    EXPECT_GT(paints, again) << "without a source every render paints";
}

// Two elements of different sizes share one image, and the decode counter must go up by one for
// both together.
TEST_F(RenderTest, AnImageShownTwiceIsDecodedOnce) {
    // The PNG is made in memory, so the test needs no file and knows the colour to expect.
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    auto img = make_image(ImageFormat::Png, std::vector<std::uint8_t>(png.begin(), png.end()));

    Host host;
    host.apply(page({image(img, 32, 32).with_id("first"), image(img, 16, 16).with_id("second")}));
    // Read after apply but before the window is shown. The expected increase by one therefore also
    // says that decoding waits until the image is painted.
    const std::size_t before = qt::image_decode_count();
    testing_ui::Window window(host, 200, 200);
    EXPECT_EQ(testing_ui::pixel(find(host.widget(), "first"), QPoint(16, 16)), QColor(Qt::red));
    EXPECT_EQ(testing_ui::pixel(find(host.widget(), "second"), QPoint(8, 8)), QColor(Qt::red));
    EXPECT_EQ(qt::image_decode_count(), before + 1);
}

TEST_F(RenderTest, NoticesShowTheirKindAndText) {
    Host host;
    host.apply(page({text("page")}));
    testing_ui::Window window(host, 400, 300);
    // Pushed after the window is up, through the host and not through a tree, so the next apply
    // must not remove or cover it.
    host.push_notice(NoticeKind::Success, "Saved to /tmp/history.csv");
    settle();
    QWidget* notice = find(host.widget(), "notice");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    // The kind is a property of the widget, which lets the test check it without looking at
    // colours.
    EXPECT_EQ(notice->property("kind").toString(), "success");
    EXPECT_EQ(find<QLabel>(notice, "notice-text")->text(), "Saved to /tmp/history.csv");
    // Notices stay above a tree applied after them.
    host.apply(page({text("page"), text("more")}));
    // Raising puts a widget last among its siblings, so it is painted over them.
    EXPECT_EQ(host.widget()->children().back(), notice->parentWidget());
}

TEST_F(RenderTest, ImagesOfEveryFormatAreDrawn) {
    // Encodes a red square in the given format. The check on save makes a missing Qt image plug-in
    // show up here by name, and not later as a wrong colour.
    auto encoded = [](const char* format) {
        QImage red(6, 6, QImage::Format_RGB32);
        red.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(red.save(&buffer, format)) << format;
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    };
    // One red pixel; Qt reads GIF but does not write it.
    const std::vector<std::uint8_t> gif = {'G', 'I',  'F', '8', '9', 'a', 1, 0,   1, 0, 0x80, 0,
                                           0,   0xFF, 0,   0,   0,   0,   0, ',', 0, 0, 0,    0,
                                           1,   0,    1,   0,   0,   2,   2, 'D', 1, 0, ';'};
    const std::string svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect width="4" )"
        R"(height="4" fill="#FF0000"/></svg>)";
    struct Case {
        ImageFormat format;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {ImageFormat::Png, encoded("PNG")},
        {ImageFormat::Jpeg, encoded("JPEG")},
        {ImageFormat::Bmp, encoded("BMP")},
        {ImageFormat::Webp, encoded("WEBP")},
        {ImageFormat::Gif, gif},
        {ImageFormat::Svg, std::vector<std::uint8_t>(svg.begin(), svg.end())},
    };
    std::vector<Element> images;
    // The id is made from the index here and again in the checking loop, so a failure message with
    // the index points to the format in the table.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        images.push_back(image(make_image(cases[i].format, cases[i].bytes), 24, 24)
                             .with_id(element_id("image", i)));
    }
    Host host;
    host.apply(page(std::move(images)));
    testing_ui::Window window(host, 200, 400);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        QWidget* w = find(host.widget(), QString::fromStdString(element_id("image", i)));
        ASSERT_NE(w, nullptr) << i;
        const QColor centre = testing_ui::pixel(w, QPoint(12, 12));
        // Limits are used instead of exact red, because a format such as JPEG loses detail and may
        // shift the colour slightly.
        EXPECT_GT(centre.red(), 200) << i;
        EXPECT_LT(centre.green(), 60) << i;
        EXPECT_LT(centre.blue(), 60) << i;
    }
}

// Counts the events of one type that a widget receives: a layout request means a child was
// measured anew, an update request that something is painted again.
class Events : public QObject {
public:
    // Starts counting at construction, so a test makes it after the set-up frames it does not want
    // to count.
    Events(QWidget* w, QEvent::Type type) : type_(type) { w->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == type_) ++count;
        // Returning false lets the event through, so the watched widget still lays out and paints
        // as usual.
        return false;
    }

private:
    QEvent::Type type_;
};

// A frame that changes nothing must neither measure nor paint anything again: on a page of
// hundreds of rows that alone costs more than a frame.
TEST_F(RenderTest, AnUnchangedTreeMeasuresAndPaintsNothingAgain) {
    // Both arguments stand for one kind of change: the text alters a size, the colour only the
    // painting. The rest is equal from call to call, though each call builds all elements anew.
    auto tree = [](const std::string& last, Color row_background) {
        // Two covering layers, as two popups over a page.
        auto layer = [](std::string id) {
            return box()
                .with_id(std::move(id))
                .absolute()
                .blocks_mouse()
                .background(kScrim)
                .centered()
                .child(box().square(40).background(kPage));
        };
        return page({column()
                         .with_id("texts")
                         .child(text("wraps at spaces when it is too long for its line"))
                         .child(text("cut with an ellipsis").ellipsis())
                         .child(text("one line").no_wrap().text_align(TextAlign::Center))
                         .child(text("0123456789abcdef0123456789abcdef").wrap_anywhere())
                         .child(row()
                                    .background(row_background)
                                    .radius(6)
                                    .cursor(Cursor::Pointer)
                                    .action([] {})
                                    .child(icon("x", 16))
                                    .child(button("go", "Go").with_icon("send-horizontal")))
                         .child(text(last)),
                     layer("layer-1"), layer("layer-2")});
    };
    Host host;
    host.apply(tree("last", rgb(0x0B2B45)));
    testing_ui::Window window(host, 300, 300);
    settle();
    // The shown window's focus moves into the top layer at the next render.
    host.apply(tree("last", rgb(0x0B2B45)));
    settle();
    QWidget* texts = find(host.widget(), "texts");
    ASSERT_NE(texts, nullptr);
    // Qt sends a layout request to the parent when the needs of a child change, so watching the
    // column covers all the texts in it.
    Events measured(texts, QEvent::LayoutRequest);
    // Repaints are gathered in the top-level window, so one counter there covers the whole tree.
    Events painted(window.widget(), QEvent::UpdateRequest);

    host.apply(tree("last", rgb(0x0B2B45)));
    settle();
    // The tree was rebuilt with equal values, so the renderer has to compare before it sets
    // anything on a widget: setting the same value again could already cause work.
    EXPECT_EQ(measured.count, 0);
    EXPECT_EQ(painted.count, 0);
    std::vector<std::string> order;
    for (const QObject* o : find(host.widget(), "page")->children()) {
        // The children of a QObject may include objects that are not widgets, such as a layout,
        // and those have no place in the stacking order.
        if (o->isWidgetType()) order.push_back(o->objectName().toStdString());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"texts", "layer-1", "layer-2"}))
        << "the layers stay on top, in order";

    host.apply(tree("last", rgb(0x14344E)));
    settle();
    // The counters are not reset between the steps, so zero here covers both updates so far.
    EXPECT_EQ(measured.count, 0) << "a new colour changes no size";
    EXPECT_GT(painted.count, 0) << "a new colour is painted";

    host.apply(tree("a longer last line", rgb(0x14344E)));
    settle();
    EXPECT_GT(measured.count, 0) << "a changed text is measured again";
}

TEST_F(RenderTest, TextInListRowsKeepsItsOwnColour) {
    Host host;
    host.apply(page(
        {list(
             "rows", 3, 60,
             [](std::size_t i) {
                 return row()
                     .with_id(element_id("row", i))
                     .height(60)
                     .child(text("\u2588\u2588\u2588").text_size(40).text_color(rgb(0xFF0000)));
             },
             std::make_shared<ScrollState>())
             .grow()}));
    testing_ui::Window window(host, 300, 300);
    QWidget* first = find(host.widget(), "row-0");
    ASSERT_NE(first, nullptr);
    // Takes a picture of the row itself, so the search cannot find red anywhere else in the
    // window.
    const QImage shot = first->grab().toImage();
    bool red = false;
    // Stops at the first clearly red pixel. The full-block letters at size 40 have solid areas, so
    // blurred edges do not matter.
    for (int y = 0; y < shot.height() && !red; ++y) {
        for (int x = 0; x < shot.width() && !red; ++x) {
            const QColor p = shot.pixelColor(x, y);
            red = p.red() > 200 && p.green() < 60 && p.blue() < 60;
        }
    }
    EXPECT_TRUE(red);
}

TEST_F(RenderTest, APopupCardFitsTheWindowAndScrollsItsContent) {
    // The card asks for a width of 480 but may take no more than all the room its layer leaves, in
    // both directions. What does not fit in height has to scroll.
    Element card = column()
                       .with_id("card")
                       .width(480)
                       .max_width(pct(100))
                       .max_height(pct(100))
                       .scroll_y(nullptr)
                       .padding(16)
                       .gap(8)
                       .background(rgb(0x0B2B45))
                       .border(2, rgb(0x1C4A6B));
    // 30 lines of 24 with 29 gaps of 8 come to 952 pixels, several times the height of the window.
    for (int i = 0; i < 30; ++i) card.child(text("line " + std::to_string(i)).height(24));
    Host host;
    host.apply(
        box()
            .full_width()
            .full_height()
            .child(page({text("beneath")}))
            .child(
                column().absolute().blocks_mouse().centered().padding(24).background(kScrim).child(
                    std::move(card))));
    testing_ui::Window window(host, 400, 300);
    auto* area = find<QScrollArea>(host.widget(), "card");
    ASSERT_NE(area, nullptr);
    // The layer pads 24 on both sides, so a window of 400 leaves 352, and the limit beats the
    // wanted 480.
    EXPECT_EQ(area->width(), 400 - 48);
    EXPECT_LE(area->height(), 300 - 48);
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0);

    // The card's border stays where it is while its content scrolls.
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    settle();
    const int mid = area->width() / 2;
    // Checks the first and the last pixel row with the content scrolled to its end: the border
    // belongs to the frame and may not move away with the lines.
    for (int y : {0, area->height() - 1}) {
        EXPECT_EQ(testing_ui::pixel(area, QPoint(mid, y)), QColor(0x1C, 0x4A, 0x6B)) << y;
    }
    // 8 pixels above the edge is past the border of 2 and within the bottom padding of 16, so
    // plain card background must show there.
    EXPECT_EQ(testing_ui::pixel(area, QPoint(mid, area->height() - 8)), QColor(0x0B, 0x2B, 0x45));
}

// A wrapping row inside a card: the row is as tall as all its lines, whatever sets the card's
// width, whether the card scrolls and how deep the row sits, and nothing after it is drawn over
// its later lines.
TEST_F(RenderTest, AWrappingRowInACardShowsAllItsLines) {
    using Shape = std::function<Element(Element)>;
    // One function shapes the card and another the chip row. The second leaves the row as it is
    // unless a case sets it.
    struct Case {
        const char* name;
        int window_width;
        Shape card;
        Shape chips = [](Element e) { return e; };
    };
    auto scrolling = [](Element c) { return std::move(c).scroll_y(nullptr); };
    // Returns a function that holds the width by value, since this call has ended by the time a
    // case uses it. The limits of 100 % are the ones a popup card has.
    auto modal = [&](int width) {
        return [&, width](Element c) {
            return scrolling(std::move(c)).width(width).max_width(pct(100)).max_height(pct(100));
        };
    };
    const std::vector<Case> cases = {
        {"scrolling, fixed width", 600, modal(320)},
        // Four lines beside a bar, three without one: the bar must not stay.
        {"scrolling, capped by the window", 320, modal(480)},
        {"scrolling, grows with the page", 320,
         [&](Element c) { return scrolling(std::move(c)).grow(); }},
        {"not scrolling", 320, [](Element c) { return c; }},
        {"a row that neither grows nor shrinks", 320, modal(480),
         [](Element e) { return std::move(e).fixed(); }},
        {"nested in a column", 320, [](Element c) { return c; },
         [](Element e) { return column().child(column().child(std::move(e))); }},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Twelve chips of 60 by 20 need 12 * 60 + 11 * 8 = 808 pixels in one line, more than any
        // of the windows has, so the row wraps in each case.
        Element chips = row().with_id("chips").wrap().gap(8);
        for (int i = 0; i < 12; ++i) {
            chips.child(box()
                            .with_id("chip-" + std::to_string(i))
                            .width(60)
                            .height(20)
                            .background(rgb(0xCC2222)));
        }
        // The shape is applied to the empty card first and the children are added afterwards, so a
        // case changes the card alone.
        Element card = tc.card(column().with_id("card").padding(10).gap(6))
                           .child(text("title").height(20))
                           .child(tc.chips(std::move(chips)))
                           .child(text("after").with_id("after").height(20));
        Host host;
        host.apply(page({std::move(card)}));
        testing_ui::Window window(host, tc.window_width, 600);
        settle();
        auto* card_w = find(host.widget(), "card");
        auto* chips_w = find(host.widget(), "chips");
        auto* last = find(host.widget(), "chip-11");
        auto* after = find(host.widget(), "after");
        ASSERT_TRUE(card_w && chips_w && last && after);
        auto* area = qobject_cast<QScrollArea*>(card_w);
        // Chips of 60 with gaps of 8 in the card's inner width.
        const int inner = (area ? area->viewport()->width() : card_w->width()) - 20;
        // n chips take 68 * n - 8 pixels, so adding 8 before dividing gives the number that fit.
        // An inner width of 268 gives 276 / 68 = 4.
        const int per_line = std::max(1, (inner + 8) / 68);
        // Divides rounding up: with 4 chips in a line, (12 + 3) / 4 = 3 lines, whose height must
        // be at least 3 * 20 + 2 * 8 = 76.
        const int lines = (12 + per_line - 1) / per_line;
        // With a single line the checks below would pass without any wrapping having taken place.
        ASSERT_GT(lines, 1);
        EXPECT_GE(chips_w->height(), lines * 20 + (lines - 1) * 8);
        // Both rectangles are in the coordinates of the chip row, so this says that the row is
        // tall enough to enclose its last chip.
        EXPECT_TRUE(chips_w->rect().contains(last->geometry())) << last->geometry().y();
        const QPoint chips_bottom = chips_w->mapTo(card_w, chips_w->rect().bottomLeft());
        // Position and bottom edge are mapped to the card, because in the nested case the row and
        // the text after it have different parents.
        EXPECT_GT(after->mapTo(card_w, QPoint(0, 0)).y(), chips_bottom.y());
        // The card has the room on the page: it does not scroll, and the last chip is drawn.
        if (area) {
            EXPECT_EQ(area->verticalScrollBar()->maximum(), 0);
        }
        const QPoint centre = last->mapTo(card_w, last->rect().center());
        EXPECT_TRUE(card_w->rect().contains(centre));
        // Correct geometry does not show that the chip is visible. Its own colour at its centre
        // proves that it is neither cut off nor covered.
        EXPECT_EQ(testing_ui::pixel(card_w, centre), QColor(0xCC, 0x22, 0x22));
    }
}

// Wrapped text in a column narrower than its one-line length gets the height of all its lines,
// also when it may neither grow nor shrink, and so does the box around it.
TEST_F(RenderTest, WrappedTextInANarrowColumnGetsAllItsLines) {
    std::string words;
    for (int i = 0; i < 60; ++i) words += "word" + std::to_string(i) + " ";
    // Runs once as a normal text and once as one that may neither grow nor shrink, since the
    // height has to follow the wrapping in both.
    for (bool fixed : {false, true}) {
        SCOPED_TRACE(fixed ? "fixed" : "shrinks");
        Element long_text =
            fixed ? text(words).with_id("long").fixed() : text(words).with_id("long");
        Host host;
        // The window of 200 less the page's padding of 16 and the card's of 10 on each side leaves
        // 148 pixels, so the 60 words need many lines.
        host.apply(page({column()
                             .with_id("card")
                             .padding(10)
                             .child(std::move(long_text))
                             .child(text("after").with_id("after"))}));
        testing_ui::Window window(host, 200, 900);
        settle();
        auto* label = find<QLabel>(host.widget(), "long");
        auto* after = find(host.widget(), "after");
        auto* card = find(host.widget(), "card");
        ASSERT_TRUE(label && after && card);
        // heightForWidth tells how tall the wrapped label must be at the width it really got, so
        // the check holds for any font.
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        // The label and the text after it are both children of the card, so their positions can be
        // compared directly.
        EXPECT_GE(after->y(), label->geometry().bottom());
        EXPECT_GE(card->height(), after->geometry().bottom());
    }
}

// By default a QLabel guesses from the text whether it is markup. With a fixed plain format, a
// name holding tags or entities appears letter by letter and cannot change how the page looks.
TEST_F(RenderTest, TextIsShownAsPlainText) {
    Host host;
    host.apply(page({text("<b>Tether</b> &amp; co").with_id("name")}));
    testing_ui::Window window(host, 300, 200);
    auto* label = find<QLabel>(host.widget(), "name");
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), "<b>Tether</b> &amp; co");
}

}  // namespace
}  // namespace ui_kit
