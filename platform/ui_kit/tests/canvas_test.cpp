// The canvas's painter over Qt (lines, text at a point, clipping) and the pointer position it
// hands to a canvas that follows the pointer.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <optional>
#include <vector>

#include "platform/ui_kit/src/element.h"
#include "platform/ui_kit/src/host.h"
#include "platform/ui_kit/src/theme.h"
#include "testing/harnesses/ui/src/harness.h"

namespace ui_kit {
namespace {

// QImage::pixelColor returns QColor, so the expected colours are kept in that type rather than in
// the kit's own Color.
const QColor kWhite(Qt::white);
const QColor kBlack(Qt::black);

class CanvasTest : public ::testing::Test {
protected:
    // The application object is asked for before a test makes its Host and window, since Qt allows
    // no widget without one.
    void SetUp() override {
        testing_ui::app();
        set_theme_mode(ThemeMode::Dark);
    }

    // Shows one 100 x 60 canvas named "canvas" on a window and returns its widget.
    static QWidget* show(Host& host, std::optional<testing_ui::Window>& window, PaintFn paint,
                         bool follow) {
        // Both parameters are captured by value: the host keeps the view after this function has
        // returned and a later render_now needs them again.
        host.set_view([paint, follow] {
            return column().child(canvas(100, 60, paint).with_id("canvas").follow_pointer(follow));
        });
        // The window goes into the caller's optional so that it outlives this call. Callers
        // declare it after the host, so it is destroyed before the host whose widget it shows.
        window.emplace(host, 200, 100);
        host.render_now();
        testing_ui::settle();
        return testing_ui::find(host.widget(), "canvas");
    }

    static void move(QWidget* w, QPointF at) {
        // The position is in the widget's own coordinates and keeps its fraction. The event is
        // delivered directly and handled before sendEvent returns.
        QMouseEvent e(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    }
};

TEST_F(CanvasTest, LinesTextAndNestedClipsPaintWhereTheySay) {
    float measured = 0;
    Host host;
    std::optional<testing_ui::Window> window;
    // The paint function writes the measured width through a reference, so the local must live as
    // long as the host.
    QWidget* w = show(
        host, window,
        [&measured](Painter& p, float width, float height, float) {
            p.fill_rect(0, 0, width, height, rgb(0xFFFFFF));
            p.line(0, 5, 100, 5, 2, rgb(0x000000));  // rows 4 and 5
            p.line(50, 10, 50, 20, 1, rgb(0xFF0000));
            // Two nested limits leave their overlap, 30..40 across; after the pops, none.
            p.push_clip(20, 30, 20, 10);
            // The first limit covers 20..40 across and 30..40 down, this one 30..70 across and
            // 25..45 down. Their overlap is 30..40 both ways.
            p.push_clip(30, 25, 40, 20);
            p.fill_rect(0, 0, width, height, rgb(0x000000));
            p.pop_clip();
            p.pop_clip();
            // This square lies outside both limits, so it would be missing if a pop had left one
            // of them in force.
            p.fill_rect(5, 50, 5, 5, rgb(0x0000FF));
            TextStyle style;
            style.size = 14;
            style.color = rgb(0x000000);
            measured = p.text_width("Wide text", style);
            p.text(98, 58, "X", style, Anchor::End, Anchor::End);
        },
        false);
    ASSERT_NE(w, nullptr);
    // An image of the widget's size with the default pixel ratio of 1 makes each sampled
    // coordinate a canvas coordinate.
    QImage shot(w->size(), QImage::Format_ARGB32);
    w->render(&shot);
    EXPECT_EQ(shot.pixelColor(10, 4), kBlack);
    EXPECT_EQ(shot.pixelColor(10, 5), kBlack);
    EXPECT_EQ(shot.pixelColor(10, 7), kWhite);
    EXPECT_EQ(shot.pixelColor(50, 15), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(35, 35), kBlack);
    EXPECT_EQ(shot.pixelColor(25, 35), kWhite) << "outside the inner limit";
    EXPECT_EQ(shot.pixelColor(45, 35), kWhite) << "outside the outer limit";
    // Row 27 is inside the inner limit, which starts at 25, but above the outer one, which starts
    // at 30.
    EXPECT_EQ(shot.pixelColor(35, 27), kWhite) << "above the outer limit";
    EXPECT_EQ(shot.pixelColor(7, 52), QColor(Qt::blue)) << "no limit after the pops";
    EXPECT_GT(measured, 40);

    // The text ends at its point: some ink left of and above (98, 58), none right of it.
    bool ink = false;
    // The text is black on white and its edges may be grey, so any pixel with red below half
    // counts as ink.
    for (int x = 80; x < 98; ++x) {
        for (int y = 40; y < 58; ++y) ink = ink || shot.pixelColor(x, y).red() < 128;
    }
    EXPECT_TRUE(ink);
    // The text ends at 98, and 99 is the last column of the canvas. Column 98 itself is left
    // unchecked.
    for (int y = 40; y < 60; ++y) EXPECT_EQ(shot.pixelColor(99, y), kWhite) << y;
}

TEST_F(CanvasTest, AFollowingCanvasSeesThePointerUntilItLeaves) {
    for (const bool follow : {true, false}) {
        std::vector<std::optional<Point>> seen;
        Host host;
        std::optional<testing_ui::Window> window;
        QWidget* w = show(
            host, window, [&seen](Painter& p, float, float, float) { seen.push_back(p.pointer()); },
            follow);
        ASSERT_NE(w, nullptr);
        // Without mouse tracking Qt reports moves just while a button is held, so a canvas that
        // follows the pointer needs it on.
        EXPECT_EQ(w->hasMouseTracking(), follow);
        // Paints from opening the window are dropped, so what is seen next comes from after the
        // move.
        seen.clear();
        move(w, QPointF(12.5, 7));
        // Grabbing paints the widget at once, which runs the paint function and records the
        // pointer it is given.
        w->grab();
        ASSERT_FALSE(seen.empty());
        // The move is sent straight to the widget, past Qt's tracking filter, so a canvas that
        // does not follow must itself withhold the position.
        EXPECT_EQ(seen.back(), follow ? std::optional(Point{12.5f, 7}) : std::nullopt);

        // A new tree keeps what the canvas saw; leaving clears it.
        host.render_now();
        w->grab();
        EXPECT_EQ(seen.back(), follow ? std::optional(Point{12.5f, 7}) : std::nullopt);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(w, &leave);
        w->grab();
        EXPECT_EQ(seen.back(), std::nullopt);
    }
}

}  // namespace
}  // namespace ui_kit
