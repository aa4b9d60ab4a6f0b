// The candlestick chart: its geometry as a pure function, what it paints through a recording
// painter, and the element on an offscreen window under a moving pointer.
#include "platform/ui_kit/src/candlestick.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "platform/ui_kit/src/host.h"
#include "platform/ui_kit/src/kit_texts.h"
#include "platform/ui_kit/src/theme.h"
#include "testing/harnesses/ui/src/harness.h"

namespace ui_kit {
namespace {

using chart::kAxisHeight;
using chart::kPlotBottom;
using chart::kPlotTop;

constexpr Color kRising = rgb(0x2CCCBF);
constexpr Color kFalling = rgb(0xFF7878);
const QColor kFallingQ(0xFF, 0x78, 0x78);
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

CandleItem item(std::string label, double open, double high, double low, double close) {
    return CandleItem{std::move(label), open, high, low, close};
}

// A plot exactly 100 high: values map to heights in whole steps.
constexpr float kHeight = 100 + kPlotTop + kPlotBottom;

TEST(CandlestickLayout, TheAxisSpansExactlyTheSmallestToTheLargestValueGiven) {
    // The open of the second item lies above every high: the axis still ends at it.
    const std::vector<CandleItem> items = {item("a", 120, 150, 110, 140),
                                           item("b", 210, 200, 100, 180)};
    const chart::Layout l = chart::layout(items, 1, 200, kHeight);
    EXPECT_EQ(l.plot, (chart::Rect{0, kPlotTop, 200, 100}));
    ASSERT_TRUE(l.lo && l.hi);
    EXPECT_EQ(*l.lo, 100);
    EXPECT_EQ(*l.hi, 210);
    struct Case {
        double value;
        float y;
    };
    for (const Case c : {Case{210, kPlotTop}, Case{100, kPlotTop + 100}, Case{155, kPlotTop + 50},
                         Case{188, kPlotTop + 20}}) {
        EXPECT_FLOAT_EQ(l.y_of(c.value), c.y) << c.value;
    }
    ASSERT_EQ(l.bands.size(), 2u);
    // Wick from high to low, body from open to close, top above bottom either way round.
    EXPECT_EQ(l.bands[0].wick, (chart::Span{l.y_of(150), l.y_of(110)}));
    EXPECT_EQ(l.bands[0].body, (chart::Span{l.y_of(140), l.y_of(120)}));
    EXPECT_EQ(l.bands[1].body, (chart::Span{l.y_of(210), l.y_of(180)}));
}

TEST(CandlestickLayout, BandsShareTheWidthAndThePointerFindsTheOneUnderIt) {
    const std::vector<CandleItem> items(4, item("", 1, 2, 0, 1));
    const chart::Layout l = chart::layout(items, 1, 400, kHeight);
    ASSERT_EQ(l.bands.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(l.bands[i].left, 100.0f * i);
        EXPECT_FLOAT_EQ(l.bands[i].width, 100);
        EXPECT_FLOAT_EQ(l.bands[i].center, 100.0f * i + 50);
        // The body is centred, never wider than its cap.
        EXPECT_FLOAT_EQ(l.bands[i].body_width, 24);
        EXPECT_FLOAT_EQ(l.bands[i].body_left, 100.0f * i + 38);
    }
    struct Case {
        Point at;
        std::optional<std::size_t> band;
    };
    const Case cases[] = {
        {{0, 50}, 0},
        {{99.9f, 50}, 0},
        {{100, 50}, 1},
        {{399.9f, 5}, 3},
        {{250, 0}, 2},
        {{250, kHeight - 1}, 2},  // the axis strip belongs to the band too
        {{400, 50}, std::nullopt},
        {{-0.1f, 50}, std::nullopt},
        {{250, -1}, std::nullopt},
        {{250, kHeight}, std::nullopt},
        {{NAN, 50}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(l.band_at(c.at), c.band) << c.at.x << "," << c.at.y;
    }
    // More items than pixels: a body fills its whole slot.
    const std::vector<CandleItem> many(1000, item("", 1, 2, 0, 1));
    const chart::Layout dense = chart::layout(many, 1, 500, kHeight);
    EXPECT_FLOAT_EQ(dense.bands[0].body_width, 0.5f);
    EXPECT_EQ(dense.band_at({499.99f, 50}), 999u);
}

TEST(CandlestickLayout, LabelsOnEveryKthBandAndColoursByCloseAboveOpen) {
    std::vector<CandleItem> items;
    for (int i = 0; i < 10; ++i) items.push_back(item(std::to_string(i), 5, 9, 1, 5));
    struct Case {
        std::size_t step;
        std::vector<std::size_t> labelled;
    };
    const std::vector<std::size_t> every = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (const Case& c : {Case{3, {0, 3, 6, 9}}, Case{5, {0, 5}}, Case{1, every}, Case{0, every},
                          Case{10, {0}}, Case{60, {0}}}) {
        const chart::Layout l = chart::layout(items, c.step, 500, kHeight);
        std::vector<std::size_t> got;
        for (std::size_t i = 0; i < l.bands.size(); ++i) {
            if (l.bands[i].labelled) got.push_back(i);
        }
        EXPECT_EQ(got, c.labelled) << "step " << c.step;
    }

    struct Direction {
        double open;
        double close;
        bool rising;
    };
    for (const Direction d : {Direction{1, 2, true}, Direction{2, 1, false}, Direction{2, 2, false},
                              Direction{kNaN, 2, false}, Direction{1, kNaN, false}}) {
        const std::vector<CandleItem> one = {item("", d.open, 3, 0, d.close)};
        EXPECT_EQ(chart::layout(one, 1, 100, kHeight).bands[0].rising, d.rising)
            << d.open << " " << d.close;
    }
}

TEST(CandlestickLayout, EdgeListsDrawWithoutDividingByNothing) {
    // No items: an empty plot, no axis, nothing under the pointer.
    const chart::Layout empty = chart::layout({}, 1, 300, kHeight);
    EXPECT_TRUE(empty.bands.empty());
    EXPECT_FALSE(empty.lo || empty.hi);
    EXPECT_TRUE(std::isnan(empty.y_of(1)));
    EXPECT_EQ(empty.band_at({10, 10}), std::nullopt);

    // Every value equal: everything sits in the middle of the plot.
    const std::vector<CandleItem> flat = {item("a", 7, 7, 7, 7), item("b", 7, 7, 7, 7)};
    const chart::Layout level = chart::layout(flat, 1, 300, kHeight);
    EXPECT_EQ(*level.lo, 7);
    EXPECT_EQ(*level.hi, 7);
    EXPECT_FLOAT_EQ(level.y_of(7), kPlotTop + 50);
    EXPECT_EQ(level.bands[1].body, (chart::Span{kPlotTop + 50, kPlotTop + 50}));

    // Values that are no finite number are passed over by the axis and leave their part out.
    const std::vector<CandleItem> odd = {item("a", 10, kNaN, 5, 8), item("b", kInf, 20, -kInf, 9),
                                         item("c", kNaN, kNaN, kNaN, kNaN)};
    const chart::Layout l = chart::layout(odd, 1, 300, kHeight);
    EXPECT_EQ(*l.lo, 5);
    EXPECT_EQ(*l.hi, 20);
    EXPECT_EQ(l.bands[0].wick, std::nullopt);
    EXPECT_TRUE(l.bands[0].body.has_value());
    EXPECT_EQ(l.bands[1].body, std::nullopt);
    EXPECT_EQ(l.bands[2].wick, std::nullopt);
    EXPECT_EQ(l.bands[2].body, std::nullopt);

    // The whole double range: the span does not overflow to infinity.
    const double big = std::numeric_limits<double>::max();
    const std::vector<CandleItem> wide = {item("a", -big, big, -big, big)};
    const chart::Layout w = chart::layout(wide, 1, 300, kHeight);
    EXPECT_FLOAT_EQ(w.y_of(big), kPlotTop);
    EXPECT_FLOAT_EQ(w.y_of(-big), kPlotTop + 100);
    EXPECT_FLOAT_EQ(w.y_of(0), kPlotTop + 50);

    // A canvas too small for the plot keeps a plot of no height.
    const chart::Layout tiny = chart::layout(flat, 1, 20, 10);
    EXPECT_EQ(tiny.plot.height, 0);
}

// Records what a painting does; texts are 7 pixels per byte wide.
class RecordingPainter : public Painter {
public:
    struct Fill {
        float x, y, width, height;
        Color color;
    };
    struct Text {
        float x, y;
        std::string content;
        Anchor horizontal;
    };
    void fill_rect(float x, float y, float w, float h, Color c) override {
        fills.push_back({x, y, w, h, c});
    }
    void text(float x, float y, std::string_view content, const TextStyle&, Anchor horizontal,
              Anchor) override {
        texts.push_back({x, y, std::string(content), horizontal});
    }
    float text_width(std::string_view content, const TextStyle&) override {
        return 7.0f * static_cast<float>(content.size());
    }
    void push_clip(float, float, float, float) override { ++depth; }
    void pop_clip() override {
        --depth;
        EXPECT_GE(depth, 0);
    }
    std::optional<Point> pointer() const override { return at; }

    // Texts painted in the time axis strip of a canvas `height` high.
    std::vector<std::string> axis_texts(float height) const {
        std::vector<std::string> out;
        for (const auto& t : texts) {
            if (t.y > height - kAxisHeight && t.y < height) out.push_back(t.content);
        }
        return out;
    }
    bool painted(std::string_view content) const {
        for (const auto& t : texts) {
            if (t.content == content) return true;
        }
        return false;
    }
    std::size_t fills_in(Color c) const {
        std::size_t n = 0;
        for (const auto& f : fills) n += f.color == c;
        return n;
    }

    std::vector<Fill> fills;
    std::vector<Text> texts;
    std::optional<Point> at;
    int depth = 0;
};

struct Call {
    std::string label;
    std::size_t row;
    bool operator==(const Call&) const = default;
};

class CandlestickPaint : public ::testing::Test {
protected:
    void SetUp() override {
        testing_ui::app();
        set_theme_mode(ThemeMode::Dark);
        texts::set_language("en");
    }
    Element chart_of(std::vector<CandleItem> items, std::size_t step) {
        return candlestick(std::move(items), kRising, kFalling, step,
                           [this](const CandleItem& it, std::size_t row) {
                               calls.push_back({it.label, row});
                               return "v" + std::to_string(row) + "-" + it.label;
                           });
    }
    std::vector<Call> calls;
};

std::vector<CandleItem> series(int n) {
    std::vector<CandleItem> items;
    for (int i = 0; i < n; ++i) {
        const double open = 100 + i;
        const double close = i % 2 == 0 ? open + 3 : open - 3;
        items.push_back(item("d" + std::to_string(i), open, open + 5, open - 5, close));
    }
    return items;
}

TEST_F(CandlestickPaint, PaintsLabelsBodiesAndTheTooltipOfTheBandUnderThePointer) {
    const Element e = chart_of(series(12), 4);
    EXPECT_EQ(e.kind, Kind::Canvas);
    EXPECT_TRUE(e.tracks_pointer);
    RecordingPainter p;
    e.paint(p, 600, 200, 1);
    EXPECT_EQ(p.depth, 0) << "every clip is popped";
    EXPECT_EQ(p.axis_texts(200), (std::vector<std::string>{"d0", "d4", "d8"}));
    // Six rising and six falling bands, each a wick and a body; no tooltip without a pointer.
    EXPECT_EQ(p.fills_in(kRising), 12u);
    EXPECT_EQ(p.fills_in(kFalling), 12u);
    EXPECT_TRUE(calls.empty());

    // The pointer over band 5 (each is 50 wide): its label, the four kit row names and the
    // formatter's four texts, asked for rows 0 to 3 of that item.
    RecordingPainter hover;
    hover.at = Point{5 * 50 + 10, 60};
    e.paint(hover, 600, 200, 1);
    EXPECT_EQ(calls, (std::vector<Call>{{"d5", 0}, {"d5", 1}, {"d5", 2}, {"d5", 3}}));
    for (const char* shown : {"d5", "Open", "High", "Low", "Close", "v0-d5", "v3-d5"}) {
        EXPECT_TRUE(hover.painted(shown)) << shown;
    }
    EXPECT_EQ(hover.depth, 0);
    Color highlight = theme().color("muted.background");
    highlight.a = 0x80;
    ASSERT_EQ(hover.fills_in(highlight), 1u);
    for (const auto& f : hover.fills) {
        if (f.color == highlight) {
            EXPECT_FLOAT_EQ(f.x, 250);
        }
    }

    // Row names follow the kit's language.
    calls.clear();
    texts::set_language("pt-BR");
    RecordingPainter translated;
    translated.at = hover.at;
    e.paint(translated, 600, 200, 1);
    texts::set_language("en");
    EXPECT_TRUE(translated.painted("Abertura"));
    EXPECT_TRUE(translated.painted("Fechamento"));
}

// The formatter gets the item with the caller's own number, so a caller that draws values of
// its own making can still name the values they stand for.
TEST_F(CandlestickPaint, TheFormatterGetsEachItemWithItsKey) {
    std::vector<CandleItem> items = series(3);
    for (std::size_t i = 0; i < items.size(); ++i) items[i].key = 40 + i;
    std::vector<std::size_t> keys;
    const Element e =
        candlestick(items, kRising, kFalling, 1, [&keys](const CandleItem& it, std::size_t) {
            keys.push_back(it.key);
            return std::string("v");
        });
    RecordingPainter hover;
    hover.at = Point{2 * 100 + 10, 60};  // band 2 of three, each 100 wide
    e.paint(hover, 300, 200, 1);
    EXPECT_EQ(keys, (std::vector<std::size_t>{42, 42, 42, 42}));
}

// Where many bands share a pixel column, the column paints what they cover per colour, the
// colour of its latest band on top; the number of fills follows the width, not the items.
TEST_F(CandlestickPaint, BandsSharingAPixelColumnPaintTheirUnionOnce) {
    const std::vector<CandleItem> items = {item("a", 1, 3, 0.5, 2), item("b", 4, 5, 2.5, 3),
                                           item("c", 3, 3.5, 1, 1.5), item("d", 2, 4, 1.5, 3)};
    RecordingPainter p;
    chart_of(items, 1).paint(p, 2, kHeight, 2);
    const chart::Layout l = chart::layout(items, 1, 2, kHeight);
    auto fill = [&](float x, double top, double bottom, Color c) {
        return std::tuple(x, l.y_of(top), l.y_of(bottom) - l.y_of(top), c);
    };
    std::vector<std::tuple<float, float, float, Color>> got;
    for (const auto& f : p.fills) {
        EXPECT_FLOAT_EQ(f.width, 1);
        got.emplace_back(f.x, f.y, f.height, f.color);
    }
    EXPECT_EQ(got, (std::vector{// Column 0 ends falling (b): rising first.
                                fill(0, 3, 0.5, kRising), fill(0, 2, 1, kRising),
                                fill(0, 5, 2.5, kFalling), fill(0, 4, 3, kFalling),
                                // Column 1 ends rising (d): falling first.
                                fill(1, 3.5, 1, kFalling), fill(1, 3, 1.5, kFalling),
                                fill(1, 4, 1.5, kRising), fill(1, 3, 2, kRising)}));

    std::vector<CandleItem> many;
    for (int i = 0; i < 5000; ++i) many.push_back(item("", i % 3, 4, -1, i % 2));
    RecordingPainter dense;
    chart_of(many, 833).paint(dense, 300, kHeight, 2);
    EXPECT_LE(dense.fills.size(), 4u * 300);
}

TEST_F(CandlestickPaint, TheTooltipStaysOnTheCanvasBesideThePointer) {
    const Element e = chart_of(series(12), 1);
    struct Case {
        Point at;
        bool left_of_pointer;
    };
    for (const Case c : {Case{{20, 20}, false}, Case{{590, 20}, true}, Case{{300, 195}, false}}) {
        RecordingPainter p;
        p.at = c.at;
        e.paint(p, 600, 200, 1);
        const Color box = theme().color("popover.background");
        const RecordingPainter::Fill* tip = nullptr;
        for (const auto& f : p.fills) {
            if (f.color == box) tip = &f;
        }
        ASSERT_NE(tip, nullptr) << c.at.x;
        EXPECT_GE(tip->x, 0);
        EXPECT_GE(tip->y, 0);
        EXPECT_LE(tip->x + tip->width, 600);
        EXPECT_LE(tip->y + tip->height, 200);
        EXPECT_EQ(tip->x + tip->width <= c.at.x, c.left_of_pointer) << c.at.x;
    }
}

TEST_F(CandlestickPaint, AnEmptyListAnOffPlotPointerAndNoFormatterShowNoTooltip) {
    // No items: an empty plot under a pointer, and nothing asked of the formatter.
    RecordingPainter empty;
    empty.at = Point{100, 50};
    chart_of({}, 1).paint(empty, 300, 150, 2);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(empty.texts.empty());
    EXPECT_EQ(empty.fills_in(kRising) + empty.fills_in(kFalling), 0u);

    RecordingPainter outside;
    outside.at = Point{301, 50};
    chart_of(series(3), 1).paint(outside, 300, 150, 1);
    EXPECT_TRUE(calls.empty());

    RecordingPainter no_formatter;
    no_formatter.at = Point{10, 50};
    candlestick(series(3), kRising, kFalling, 1, nullptr).paint(no_formatter, 300, 150, 1);
    EXPECT_FALSE(no_formatter.painted("Open"));

    // Equal values: each body still shows, one device pixel high, in the middle of the plot.
    RecordingPainter level;
    chart_of({item("a", 5, 5, 5, 5), item("b", 5, 5, 5, 5)}, 1).paint(level, 300, kHeight, 2);
    ASSERT_EQ(level.fills_in(kFalling), 2u);
    for (const auto& f : level.fills) {
        if (f.color != kFalling) continue;
        EXPECT_FLOAT_EQ(f.height, 0.5f);
        EXPECT_FLOAT_EQ(f.y + f.height / 2, kPlotTop + 50);
    }
}

// The element on a window: it takes the room it is given, paints its bodies in their colours,
// and shows the tooltip of the band under the pointer until the pointer leaves.
TEST_F(CandlestickPaint, OnAWindowTheBandUnderThePointerShowsItsTooltip) {
    Host host;
    // Falling, rising, rising, falling, with wide bodies to sample.
    std::vector<CandleItem> items = {item("mon", 30, 40, 10, 20), item("tue", 20, 50, 15, 45),
                                     item("wed", 45, 60, 40, 55), item("thu", 55, 58, 25, 30)};
    host.set_view([&] {
        return column()
            .full_width()
            .full_height()
            .background(rgb(0x06182B))
            .child(chart_of(items, 2).with_id("chart"));
    });
    testing_ui::Window window(host, 400, 260);
    host.render_now();
    testing_ui::settle();
    QWidget* canvas = testing_ui::find(host.widget(), "chart");
    ASSERT_NE(canvas, nullptr);
    ASSERT_EQ(canvas->size(), QSize(400, 260)) << "the chart grows into its parent";

    const chart::Layout l = chart::layout(items, 2, 400, 260);
    auto body_pixel = [&](std::size_t i) {
        const auto& b = l.bands[i];
        return testing_ui::pixel(canvas,
                                 QPoint(static_cast<int>(b.center + 4),
                                        static_cast<int>((b.body->top + b.body->bottom) / 2)));
    };
    EXPECT_EQ(body_pixel(0), QColor(0xFF, 0x78, 0x78));
    EXPECT_EQ(body_pixel(1), QColor(0x2C, 0xCC, 0xBF));
    EXPECT_EQ(body_pixel(2), QColor(0x2C, 0xCC, 0xBF));
    EXPECT_EQ(body_pixel(3), QColor(0xFF, 0x78, 0x78));
    EXPECT_TRUE(calls.empty());

    const QPointF at(l.bands[2].center, 40);
    QMouseEvent move(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &move);
    const std::string path = VELMARIN_TEST_OUTPUT_DIR "/candlestick-hover-scale2.png";
    ASSERT_TRUE(testing_ui::save_screenshot(window.widget(), path, 2));
    EXPECT_EQ(calls, (std::vector<Call>{{"wed", 0}, {"wed", 1}, {"wed", 2}, {"wed", 3}}));
    const Color box = theme().color("popover.background");
    EXPECT_EQ(testing_ui::pixel(canvas, QPoint(static_cast<int>(at.x()) + 16, 56)),
              QColor(box.r, box.g, box.b))
        << "the tooltip box, in the theme's popover colour";

    // A new tree keeps the pointer where it is.
    calls.clear();
    host.render_now();
    testing_ui::pixel(canvas, QPoint(0, 0));
    EXPECT_EQ(calls.size(), 4u);

    calls.clear();
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(canvas, &leave);
    testing_ui::pixel(canvas, QPoint(0, 0));
    EXPECT_TRUE(calls.empty()) << "no tooltip once the pointer has left";
}

TEST_F(CandlestickPaint, AnEmptyAndALevelChartRenderOnAWindow) {
    const std::vector<CandleItem> level = {item("a", 3, 3, 3, 3), item("b", 3, 3, 3, 3)};
    for (const auto& items : {std::vector<CandleItem>{}, level}) {
        Host host;
        host.set_view([&] {
            return column().full_width().full_height().child(chart_of(items, 1).with_id("chart"));
        });
        testing_ui::Window window(host, 300, kHeight);
        host.render_now();
        testing_ui::settle();
        QWidget* canvas = testing_ui::find(host.widget(), "chart");
        ASSERT_NE(canvas, nullptr);
        const QPointF at(75, kPlotTop + 50);
        QMouseEvent move(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(canvas, &move);
        // The one-pixel body lands on the row above or below the middle line.
        const int mid = static_cast<int>(kPlotTop + 50);
        const bool level_body = testing_ui::pixel(canvas, QPoint(75, mid - 1)) == kFallingQ ||
                                testing_ui::pixel(canvas, QPoint(75, mid)) == kFallingQ;
        EXPECT_EQ(level_body, !items.empty());
        EXPECT_EQ(calls.size(), items.empty() ? 0u : 8u) << "two paints, four rows each";
        calls.clear();
    }
}

}  // namespace
}  // namespace ui_kit
