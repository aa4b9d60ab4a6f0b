// Text inputs against a real (offscreen) widget tree: Enter, focus requests, the rows of a
// growing multi-line field, and what a masked field keeps from the user's hands.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>

#include "platform/ui_kit/src/element.h"
#include "platform/ui_kit/src/host.h"
#include "platform/ui_kit/src/theme.h"
#include "testing/harnesses/ui/src/harness.h"

namespace ui_kit {
namespace {

using testing_ui::find;
using testing_ui::settle;
using Enter = TextInput::Enter;

// Fixture for the field tests. Its constructor runs before SetUp and before each test body, so
// testing_ui::app() has been called by the time a test body makes its widgets.
class InputTest : public ::testing::Test {
protected:
    InputTest() { testing_ui::app(); }
    // Sets the mode again before each test, so a test does not depend on the theme that an earlier
    // one left behind.
    void SetUp() override { set_theme_mode(ThemeMode::Dark); }
};

// Wraps the children in a padded column that fills the window. The vector is taken by value and
// moved on, so a caller hands its elements over and builds new ones for the next tree.
Element page(std::vector<Element> children) {
    return column()
        .with_id("page")
        .full_width()
        .full_height()
        .padding(16)
        .gap(8)
        .background(rgb(0x06182B))
        .children_from(std::move(children));
}

// Runs one key press per case on a field, host and window of its own, so no text or event carries
// over from one case to the next. The key falls between "ab" and "c", which shows both what the
// key did to the text and that typing goes on after it.
TEST_F(InputTest, EnterRaisesTheEventAsTheFieldKindSays) {
    struct Case {
        const char* name;
        bool multi_line;
        Qt::KeyboardModifiers modifiers;
        Qt::Key key;
        std::vector<Enter> events;
        const char* text_after;  // after typing "ab", the key, then "c"
    };
    // In a one-line field both Enter keys raise the event and leave the text alone. In an area,
    // plain Enter is a line break and raises nothing, while Ctrl+Enter raises the event and adds
    // no break.
    const Case cases[] = {
        {"line, Enter", false, Qt::NoModifier, Qt::Key_Return, {Enter::Plain}, "abc"},
        {"line, keypad Enter", false, Qt::KeypadModifier, Qt::Key_Enter, {Enter::Plain}, "abc"},
        {"line, Ctrl+Enter", false, Qt::ControlModifier, Qt::Key_Return, {Enter::WithCtrl}, "abc"},
        {"area, Enter", true, Qt::NoModifier, Qt::Key_Return, {}, "ab\nc"},
        {"area, Ctrl+Enter", true, Qt::ControlModifier, Qt::Key_Return, {Enter::WithCtrl}, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextInput::Options options;
        options.multi_line = c.multi_line;
        auto input = TextInput::create(options);
        std::vector<Enter> events;
        std::vector<std::string> texts_at_enter;
        // The handler reads the text while the event is being raised, so the check below sees what
        // a subscriber would see at that moment, not the text after the "c".
        input->subscribe_enter([&](Enter key) {
            events.push_back(key);
            texts_at_enter.push_back(input->text());
        });
        Host host;
        host.apply(page({text_input(input).with_id("field")}));
        testing_ui::Window window(host, 300, 200);
        QWidget* field = find(host.widget(), "field");
        ASSERT_NE(field, nullptr);
        testing_ui::click(field);
        testing_ui::type(field, "ab");
        testing_ui::press(field, c.key, c.modifiers);
        testing_ui::type(field, "c");
        // Compares the whole list after the "c" was typed, so a doubled event, or one raised by
        // ordinary typing, fails as well.
        EXPECT_EQ(events, c.events);
        // For plain Enter in an area the list is empty and this loop checks nothing; the
        // comparison of events above covers that case.
        for (const auto& t : texts_at_enter) EXPECT_EQ(t, "ab");
        EXPECT_EQ(input->text(), c.text_after);
    }
}

// Covers both times at which focus() can be called on an entity: while its widget is on screen,
// and before it has one.
TEST_F(InputTest, AFocusRequestMovesTheFocusAlsoBeforeTheFieldIsShown) {
    auto first = TextInput::create({});
    auto second = TextInput::create({});
    Host host;
    // The third field is read only when with_third is true, so passing nullptr for it with false
    // is fine.
    auto tree = [&](bool with_third, const std::shared_ptr<TextInput>& third) {
        std::vector<Element> kids{text_input(first).with_id("first"),
                                  text_input(second).with_id("second")};
        if (with_third) kids.push_back(text_input(third).with_id("third"));
        return page(std::move(kids));
    };
    host.apply(tree(false, nullptr));
    testing_ui::Window window(host, 300, 300);
    // Both pointers are used again after later calls of apply, which relies on the renderer
    // keeping the widget of a field whose id and entity stay the same.
    auto* first_edit = find<QLineEdit>(host.widget(), "first");
    auto* second_edit = find<QLineEdit>(host.widget(), "second");
    testing_ui::click(first_edit);
    ASSERT_TRUE(first_edit->hasFocus());

    second->focus();
    settle();
    EXPECT_TRUE(second_edit->hasFocus());
    // Types into whatever widget holds the focus instead of naming one, so the "7" reaches
    // second's entity only if the focus really moved there.
    testing_ui::type(QApplication::focusWidget(), "7");
    EXPECT_EQ(second->text(), "7");

    // A field asked for focus in the handler that makes it takes it once it is shown.
    TextInput::Options area;
    area.multi_line = true;
    auto third = TextInput::create(area);
    // No tree holds this entity yet, so the request has to wait in the entity until apply makes a
    // widget for it and the window shows it.
    third->focus();
    host.apply(tree(true, third));
    settle();
    auto* third_edit = find<QPlainTextEdit>(host.widget(), "third");
    ASSERT_NE(third_edit, nullptr);
    EXPECT_TRUE(third_edit->hasFocus());
    // The request was used up: a later render keeps the focus where the user puts it.
    testing_ui::click(first_edit);
    host.apply(tree(true, third));
    settle();
    EXPECT_TRUE(first_edit->hasFocus());
}

// Compares heights with one another instead of with pixel counts, so the result does not depend on
// the font of the machine.
TEST_F(InputTest, AGrowingFieldKeepsBetweenItsRowLimits) {
    TextInput::Options options;
    options.multi_line = true;
    options.min_rows = 3;
    options.max_rows = 6;
    auto phrase = TextInput::create(options);
    Host host;
    host.apply(page({text_input(phrase).with_id("phrase"), text("below").with_id("below")}));
    testing_ui::Window window(host, 320, 500);
    auto* area = find<QPlainTextEdit>(host.widget(), "phrase");
    ASSERT_NE(area, nullptr);
    // Sets the text through the entity and settles before it reads the height, because the new
    // size is there only after the pending layout work has run.
    auto height_with = [&](const std::string& text) {
        phrase->set_text(text);
        settle();
        return area->height();
    };
    // Builds n short lines without a trailing line break, so n is also the number of rows:
    // lines(3) is "w1\nw2\nw3".
    auto lines = [](int n) {
        std::string s = "w1";
        for (int i = 2; i <= n; ++i) s += "\nw" + std::to_string(i);
        return s;
    };
    const int three = height_with("");
    EXPECT_EQ(height_with(lines(2)), three) << "never below the minimum";
    // Four lines are one more than the minimum of three, so the difference in height is the step
    // of exactly one row.
    const int row_step = height_with(lines(4)) - three;
    EXPECT_GE(row_step, QFontMetrics(area->document()->defaultFont()).lineSpacing());
    const int six = height_with(lines(6));
    // From three rows to six is three steps. An equal sum shows that each added row costs the same
    // and that the frame around the text is counted once.
    EXPECT_EQ(six, three + 3 * row_step);
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 0) << "six lines fit without scrolling";
    EXPECT_EQ(height_with(lines(11)), six) << "never above the maximum";
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0) << "the rest scrolls";
    EXPECT_EQ(height_with(lines(1)), three) << "shrinks back";

    // One long line wrapped over several rows counts as those rows: enough words for about five
    // rows in the face in use, past the three-row minimum however narrow its letters are.
    const QFontMetrics metrics(area->document()->defaultFont());
    const int row_width = area->viewport()->width();
    // With a width of zero the loop below would add no words, and the wrapping check would then
    // measure an empty field.
    ASSERT_GT(row_width, 0);
    std::string words;
    // Stops once the text, laid out on one line, is at least five row widths long, so it cannot
    // fit the three rows of the minimum.
    while (metrics.horizontalAdvance(QString::fromStdString(words)) < 5 * row_width) {
        words += "abandon ";
    }
    EXPECT_GT(height_with(words), three);
    // The text below moves with the field.
    QWidget* below = find(host.widget(), "below");
    // Both positions are mapped to the window before they are compared, so the check holds
    // whatever parents the two widgets have.
    EXPECT_GE(below->mapTo(area->window(), QPoint()).y(),
              area->mapTo(area->window(), QPoint(0, area->height())).y());
}

// What each field lets the user take out or undo after typing "246810" and selecting it all.
TEST_F(InputTest, AMaskedFieldOffersNoCopyCutDragOrUndo) {
    struct Case {
        const char* name;
        bool masked;
        bool undo;
        bool copies;
        bool undoes;
    };
    // The masked case asks for undo and still expects none: masking overrides the undo option.
    const Case cases[] = {
        {"plain", false, true, true, true},
        {"plain without undo", false, false, true, false},
        {"masked", true, true, false, false},
    };
    QClipboard* clipboard = QGuiApplication::clipboard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextInput::Options options;
        options.masked = c.masked;
        options.undo = c.undo;
        auto pin = TextInput::create(options);
        Host host;
        host.apply(page({text_input(pin).with_id("pin")}));
        testing_ui::Window window(host, 300, 200);
        auto* edit = find<QLineEdit>(host.widget(), "pin");
        ASSERT_NE(edit, nullptr);
        testing_ui::click(edit);
        testing_ui::type(edit, "246810");
        // A marker text: if the copy does nothing, the clipboard still says "before" and the
        // comparison with the digits is false.
        clipboard->setText("before");

        edit->selectAll();
        testing_ui::press(edit, Qt::Key_C, Qt::ControlModifier);
        // Comparing the outcome with c.copies checks both directions in one line: the digits must
        // arrive for a plain field and must not for a masked one.
        EXPECT_EQ(clipboard->text() == "246810", c.copies);
        // The marker is put back because the copy may have left the digits there, which would make
        // a cut that did nothing look as if it had worked.
        clipboard->setText("before");
        edit->selectAll();
        testing_ui::press(edit, Qt::Key_X, Qt::ControlModifier);
        EXPECT_EQ(clipboard->text() == "246810", c.copies);
        EXPECT_EQ(pin->text().empty(), c.copies) << "a cut that copies nothing removes nothing";
        if (!c.copies) {
            EXPECT_EQ(edit->text(), "246810");
        }
        EXPECT_FALSE(edit->dragEnabled());

        // Empties the widget and the entity alike. QLineEdit::setText also clears the undo
        // history, so whatever can be undone afterwards comes from typing "1357".
        edit->setText("");
        pin->set_text("");
        testing_ui::type(edit, "1357");
        EXPECT_EQ(edit->isUndoAvailable(), c.undoes);
        testing_ui::press(edit, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(edit->text() != "1357", c.undoes);
        // Qt's own menu offers what the field allows.
        std::unique_ptr<QMenu> menu(edit->createStandardContextMenu());
        for (QAction* action : menu->actions()) {
            const QString name = action->objectName();
            // Looks the actions up by object name, which does not change with the language of the
            // menu.
            if (name == "edit-copy" || name == "edit-cut") {
                // Fails only for an action that is enabled though the field forbids it. A disabled
                // one passes for a plain field too, since Qt also greys out copy and cut when
                // nothing is selected.
                EXPECT_FALSE(action->isEnabled() && !c.copies) << name.toStdString();
            }
            if (name == "edit-undo") {
                EXPECT_FALSE(action->isEnabled() && !c.undoes);
            }
        }
    }
}

}  // namespace
}  // namespace ui_kit
