// QR codes: encoding, the crisp geometry of the painted modules, and the root view's cache.
#include "velmarin_desktop/ui/src/qr.h"

#include <gtest/gtest.h>

#include <QImage>

#include "platform/ui_kit/src/host.h"
#include "testing/harnesses/ui/src/harness.h"
#include "velmarin_desktop/ui/src/app_view.h"

namespace velmarin::qr {
namespace {

struct Rect {
    float x, y, w, h;
    ui_kit::Color color;
};

struct RecordingPainter : ui_kit::Painter {
    std::vector<Rect> rects;
    void fill_rect(float x, float y, float w, float h, ui_kit::Color color) override {
        rects.push_back({x, y, w, h, color});
    }
};

// A text that gives a version-3 symbol (29 modules) at level M.
const std::string kVersion3(40, 'a');

TEST(QrData, TheSmallestVersionHoldsTheText) {
    EXPECT_EQ(QrData::create("hello")->width(), 21u);
    EXPECT_EQ(QrData::create(kVersion3)->width(), 29u);
    // Digits pack densely: 100 of them still fit version 3 at level M.
    EXPECT_EQ(QrData::create(std::string(100, '7'))->width(), 29u);
}

TEST(QrData, TextBeyondVersion40GivesNoCode) {
    // Level M holds at most 2331 bytes of binary data in version 40.
    const std::string bytes(2331, '\x7f');
    ASSERT_NE(QrData::create(bytes), nullptr);
    EXPECT_EQ(QrData::create(bytes)->width(), 177u);
    EXPECT_EQ(QrData::create(bytes + "\x7f"), nullptr);
}

TEST(QrPaint, ModulesAreWholeDevicePixelsAndTheCodeIsCentred) {
    const auto code = QrData::create(kVersion3);
    RecordingPainter p;
    paint(*code, p, 200, 200, 2);
    ASSERT_FALSE(p.rects.empty());
    const Rect& background = p.rects[0];
    EXPECT_EQ(background.x, 0);
    EXPECT_EQ(background.w, 200);
    EXPECT_EQ(background.color, ui_kit::rgba(0xFFFFFFFF));
    // n = 33 modules with the quiet zone; floor(400 / 33) = 12 device pixels, 6 per module at
    // scale 2; 33 * 6 = 198, so the code sits one pixel from each edge.
    float min_x = 1e9, min_y = 1e9, max_x = 0, max_y = 0;
    for (std::size_t i = 1; i < p.rects.size(); ++i) {
        const Rect& r = p.rects[i];
        EXPECT_EQ(r.w, 6);
        EXPECT_EQ(r.h, 6);
        EXPECT_EQ(r.color, ui_kit::rgba(0x000000FF));
        min_x = std::min(min_x, r.x);
        min_y = std::min(min_y, r.y);
        max_x = std::max(max_x, r.x + r.w);
        max_y = std::max(max_y, r.y + r.h);
    }
    // The finder patterns reach the symbol's corners: the dark area is the symbol itself, two
    // modules inside the quiet zone.
    EXPECT_EQ(min_x, 1 + 2 * 6);
    EXPECT_EQ(min_y, 1 + 2 * 6);
    EXPECT_EQ(max_x, 199 - 2 * 6);
    EXPECT_EQ(max_y, 199 - 2 * 6);
}

TEST(QrPaint, ATooSmallElementDrawsOneDevicePixelPerModuleAndOverflowsEvenly) {
    const auto code = QrData::create(kVersion3);
    RecordingPainter p;
    paint(*code, p, 20, 20, 1);
    // 33 pixels of code in 20: 6.5 pixels over on each side.
    float min_x = 1e9, max_x = -1e9;
    for (std::size_t i = 1; i < p.rects.size(); ++i) {
        EXPECT_EQ(p.rects[i].w, 1);
        min_x = std::min(min_x, p.rects[i].x);
        max_x = std::max(max_x, p.rects[i].x + 1);
    }
    EXPECT_EQ(min_x, -6.5f + 2);
    EXPECT_EQ(max_x, 26.5f - 2);
}

TEST(QrPaint, TheElementOnScreenAtScaleTwo) {
    testing_ui::app();
    ui_kit::Host host;
    host.set_view([code = QrData::create(kVersion3)] {
        return ui_kit::column().child(qr_code(code, 200)).child(ui_kit::box().grow());
    });
    testing_ui::Window window(host, 300, 300);
    host.render_now();
    testing_ui::settle();
    QWidget* canvas = nullptr;
    for (QWidget* w : host.widget()->findChildren<QWidget*>()) {
        if (w->width() == 200 && w->height() == 200) canvas = w;
    }
    ASSERT_NE(canvas, nullptr) << "the canvas keeps its size";
    const std::string path = VELMARIN_TEST_OUTPUT_DIR "/qr-version3-scale2.png";
    ASSERT_TRUE(testing_ui::save_screenshot(canvas, path, 2));
    const QImage shot(QString::fromStdString(path));
    ASSERT_EQ(shot.width(), 400);
    // The quiet zone is white, the top-left finder pattern's corner module black, 6 pixels wide.
    const int origin = 2 + 2 * 12;  // one logical pixel margin, two modules of quiet zone
    EXPECT_EQ(shot.pixelColor(origin - 1, origin + 5), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(origin, origin), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(origin + 11, origin + 11), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(origin + 12, origin + 12), QColor(Qt::white));
}

TEST(QrFor, TheLastCodeIsKeptAndATextTooLongLeavesIt) {
    app_view::AppView view{app_view::Services{}};
    const auto first = view.qr_for("lq1first");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(view.qr_for("lq1first"), first) << "a hit returns the same code";
    const auto second = view.qr_for("lq1second");
    EXPECT_NE(second, first);
    EXPECT_EQ(view.qr_for(std::string(8000, 'x')), nullptr);
    EXPECT_EQ(view.qr_for("lq1second"), second) << "the failed text did not replace the cache";
    EXPECT_NE(view.qr_for("lq1first"), first) << "one entry only";
}

}  // namespace
}  // namespace velmarin::qr
