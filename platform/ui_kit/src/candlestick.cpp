/*
 * Draws a candlestick chart on a canvas and works out where everything on it goes. The element's
 * paint callback holds the chart's data in a shared constant object, and every paint lays the
 * items out afresh for the size it is given. The layout settles the value range first and then
 * places the bands, since each wick and body is scaled by that range. Painting goes from back to
 * front: grid, highlight of the hovered band, bands, axis labels, tooltip. The painting code uses
 * a band's index for its item too, so a layout must come from the same items.
 */
#include "platform/ui_kit/src/candlestick.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "platform/ui_kit/src/kit_texts.h"
#include "platform/ui_kit/src/theme.h"

namespace ui_kit {
namespace chart {
namespace {

constexpr float kBodyShare = 0.7f;  // of a band's slot
constexpr float kBodyMaxWidth = 24;

// Stretches the range to take in v. Values that are not finite are passed over, so one NaN or
// infinity among the items does not spoil the axis for the rest.
void widen(std::optional<double>& lo, std::optional<double>& hi, double v) {
    if (!std::isfinite(v)) return;
    if (!lo || v < *lo) lo = v;
    if (!hi || v > *hi) hi = v;
}

// The vertical extent between two values in either order. Heights grow downwards, so the larger
// value has the smaller y, and min and max restore top <= bottom. Without a position for both
// values there is no extent.
std::optional<Span> span_of(const Layout& l, double a, double b) {
    const float ya = l.y_of(a);
    const float yb = l.y_of(b);
    if (std::isnan(ya) || std::isnan(yb)) return std::nullopt;
    return Span{std::min(ya, yb), std::max(ya, yb)};
}

}  // namespace

float Layout::y_of(double value) const {
    if (!lo || !hi || !std::isfinite(value)) return std::numeric_limits<float>::quiet_NaN();
    if (*hi == *lo) return plot.y + plot.height / 2;
    // Halved first, so that values near the ends of the double range give no infinite span.
    const double span = *hi / 2 - *lo / 2;
    // With lo 10, hi 20 and value 15 this is (10 - 7.5) / (10 - 5) = 0.5, so on a plot that starts
    // at 11 and is 100 high the value sits at 61.
    const double from_top = (*hi / 2 - value / 2) / span;
    return plot.y + static_cast<float>(from_top * plot.height);
}

std::optional<std::size_t> Layout::band_at(Point p) const {
    // The whole canvas height counts, the axis labels included, not just the plot. The comparisons
    // are written so that a NaN coordinate fails them.
    if (bands.empty() || !(p.y >= 0 && p.y < height)) return std::nullopt;
    // A plot of zero width holds no point, so the division by the slot below is never reached with
    // a slot of zero.
    if (!(p.x >= plot.x && p.x < plot.x + plot.width)) return std::nullopt;
    const float slot = plot.width / static_cast<float>(bands.size());
    const auto i = static_cast<std::size_t>((p.x - plot.x) / slot);
    // Rounding in the division may give the number of bands for a point just inside the right
    // edge; the last band takes it. Otherwise, with 4 bands on a width of 100, x = 60 gives 60 /
    // 25 = 2.4 and so band 2.
    return std::min(i, bands.size() - 1);
}

Layout layout(std::span<const CandleItem> items, std::size_t label_step, float width,
              float height) {
    Layout l;
    l.width = std::max(0.0f, width);
    l.height = std::max(0.0f, height);
    // A canvas 200 high leaves 200 - 11 - 29 = 160 for the plot; one lower than 40 gets a plot of
    // height 0, not a negative one.
    l.plot = Rect{0, kPlotTop, l.width, std::max(0.0f, l.height - kPlotTop - kPlotBottom)};
    // The range has to be complete before the first band is built, because span_of reads lo and hi
    // through y_of.
    for (const CandleItem& item : items) {
        for (double v : {item.open, item.high, item.low, item.close}) widen(l.lo, l.hi, v);
    }
    // Leaves before the slot width is divided by the number of items.
    if (items.empty()) return l;

    const std::size_t step = std::max<std::size_t>(1, label_step);
    const float slot = l.plot.width / static_cast<float>(items.size());
    // Slots of 10, 40, 1 and 0.5 give bodies of 7, 24, 1 and 0.5: a body is at least one pixel
    // wide unless its slot is narrower, and then it fills the slot. The lower limit never exceeds
    // 1, so clamp's limits stay in order.
    const float body = std::clamp(slot * kBodyShare, std::min(slot, 1.0f), kBodyMaxWidth);
    l.bands.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const CandleItem& item = items[i];
        Band b;
        b.left = l.plot.x + slot * static_cast<float>(i);
        b.width = slot;
        b.center = b.left + slot / 2;
        b.body_width = body;
        b.body_left = b.center - body / 2;
        b.wick = span_of(l, item.low, item.high);
        b.body = span_of(l, item.open, item.close);
        // Equal values count as falling, and so does a NaN on either side, as the comparison is
        // then false.
        b.rising = item.close > item.open;
        b.labelled = i % step == 0;
        l.bands.push_back(b);
    }
    return l;
}

}  // namespace chart

namespace {

constexpr float kWickWidth = 1;
constexpr float kAxisTextSize = 11;
constexpr float kTipTextSize = 12;
constexpr float kTipPadding = 8;
constexpr float kTipLine = 17;
constexpr float kTipColumnGap = 14;
constexpr float kTipOffset = 12;  // from the pointer
constexpr float kLabelGap = 6;    // least room between two axis labels

constexpr std::array<const char*, kCandleRows> kRowKeys = {"chart.open", "chart.high", "chart.low",
                                                           "chart.close"};

struct Chart {
    std::vector<CandleItem> items;
    Color rising;
    Color falling;
    std::size_t label_step = 1;
    CandleText tooltip;
};

// Scales the alpha the colour already has instead of replacing it: 255 with 0x80 gives 128, while
// an alpha of 100 gives 50.
Color faded(Color c, std::uint8_t alpha) {
    c.a = static_cast<std::uint8_t>(c.a * alpha / 255);
    return c;
}

void paint_axis(const chart::Layout& l, Painter& p, const ThemeConfig& t,
                std::span<const CandleItem> items) {
    const float top = l.height - chart::kAxisHeight;
    TextStyle style;
    style.size = kAxisTextSize;
    style.color = t.color("muted.foreground");
    p.push_clip(0, top, l.width, chart::kAxisHeight);
    // A label that would run into the one before it is left out, so a narrow chart stays legible.
    float taken = -std::numeric_limits<float>::infinity();
    // Goes from left to right, which the overlap check needs: `taken` is where the next label may
    // start at the earliest. It begins at minus infinity, so the first label always fits.
    for (std::size_t i = 0; i < l.bands.size(); ++i) {
        const chart::Band& b = l.bands[i];
        if (!b.labelled || items[i].label.empty()) continue;
        const float w = p.text_width(items[i].label, style);
        // Keeps the label inside the canvas: one 40 wide at centre 10 moves to 20. The inner max
        // keeps the upper limit from falling below the lower one when the label is wider than the
        // canvas.
        const float x = std::clamp(b.center, w / 2, std::max(w / 2, l.width - w / 2));
        // A skipped label leaves `taken` as it is, so only labels that were painted hold back
        // later ones.
        if (x - w / 2 < taken) continue;
        p.text(x, top + chart::kAxisHeight / 2, items[i].label, style, Anchor::Center,
               Anchor::Center);
        taken = x + w / 2 + kLabelGap;
    }
    p.pop_clip();
}

// What the bands of one pixel column cover in one colour.
struct Ink {
    // Starts upside down, top below bottom, which stands for nothing covered; the first extent
    // added replaces both ends through min and max.
    float top = std::numeric_limits<float>::infinity();
    float bottom = -std::numeric_limits<float>::infinity();
    // Grows to the smallest extent that holds all those added, so a gap between two of them is
    // covered too.
    void add(const std::optional<chart::Span>& s) {
        if (!s) return;
        top = std::min(top, s->top);
        bottom = std::max(bottom, s->bottom);
    }
    bool any() const { return top <= bottom; }
};

void paint_band(const chart::Band& b, Color colour, Painter& p, float device_px) {
    // A wick without height is not drawn; the body below marks its value when there is one.
    if (b.wick && b.wick->bottom > b.wick->top) {
        p.fill_rect(b.center - kWickWidth / 2, b.wick->top, kWickWidth,
                    b.wick->bottom - b.wick->top, colour);
    }
    if (b.body) {
        // A flat body still shows, one device pixel high, around its value.
        const float h = std::max(b.body->bottom - b.body->top, device_px);
        const float mid = (b.body->top + b.body->bottom) / 2;
        p.fill_rect(b.body_left, mid - h / 2, std::max(b.body_width, device_px), h, colour);
    }
}

void paint_bands(const chart::Layout& l, const Chart& c, Painter& p, float scale) {
    // One device pixel in logical units: 0.5 at a scale of 2. A scale below 1 counts as 1, which
    // also keeps a scale of 0 out of the division.
    const float device_px = 1 / std::max(scale, 1.0f);
    p.push_clip(0, 0, l.width, l.height - chart::kAxisHeight);
    // Bands whose centres share one pixel column would paint over each other there: the column
    // paints what they cover together, once per colour, so that a long history costs no more
    // than the width it is drawn on.
    const auto column = [&](std::size_t i) { return std::floor(l.bands[i].center); };
    // Centres never decrease with the index, so the bands of one column are neighbours and [first,
    // end) holds them all. With 1000 items on a width of 250 the slot is 0.25 and four bands share
    // each column.
    std::size_t first = 0;
    while (first < l.bands.size()) {
        std::size_t end = first + 1;
        while (end < l.bands.size() && column(end) == column(first)) ++end;
        if (end == first + 1) {
            const chart::Band& b = l.bands[first];
            paint_band(b, b.rising ? c.rising : c.falling, p, device_px);
        } else {
            std::array<Ink, 2> wick;
            std::array<Ink, 2> body;
            for (std::size_t i = first; i < end; ++i) {
                // The flag serves as the index: 0 gathers the falling bands, 1 the rising ones.
                wick[l.bands[i].rising].add(l.bands[i].wick);
                body[l.bands[i].rising].add(l.bands[i].body);
            }
            const float x = column(first);
            // The colour of the column's latest band goes on top, as it would one by one.
            const std::size_t last = l.bands[end - 1].rising ? 1 : 0;
            for (const std::size_t up : {1 - last, last}) {
                const Color colour = up ? c.rising : c.falling;
                // Within a colour the wick goes first and the body after it, so a column takes
                // four rectangles at the most, however many bands it stands for.
                for (const Ink& ink : {wick[up], body[up]}) {
                    if (!ink.any()) continue;
                    p.fill_rect(x, ink.top, 1, std::max(ink.bottom - ink.top, device_px), colour);
                }
            }
        }
        first = end;
    }
    p.pop_clip();
}

// Measures all the texts before painting, as the box's width depends on the widest of them. The
// index must be that of an item and c.tooltip must be set, since calling an empty std::function
// throws; paint checks both.
void paint_tooltip(const chart::Layout& l, const Chart& c, Painter& p, const ThemeConfig& t,
                   std::size_t index, Point at) {
    const CandleItem& item = c.items[index];
    TextStyle title;
    title.size = kTipTextSize;
    title.weight = 600;
    title.color = t.color("popover.foreground");
    TextStyle name = title;
    name.weight = 400;
    name.color = t.color("muted.foreground");
    TextStyle value = name;
    value.color = t.color("popover.foreground");

    std::array<std::string, kCandleRows> names;
    std::array<std::string, kCandleRows> values;
    float names_w = 0;
    float values_w = 0;
    for (std::size_t row = 0; row < kCandleRows; ++row) {
        names[row] = texts::text(kRowKeys[row]);
        values[row] = c.tooltip(item, row);
        names_w = std::max(names_w, p.text_width(names[row], name));
        values_w = std::max(values_w, p.text_width(values[row], value));
    }
    const float inner =
        std::max(p.text_width(item.label, title), names_w + kTipColumnGap + values_w);
    const float w = std::min(l.width, inner + 2 * kTipPadding);
    // Four value rows and the heading: 2 * 8 + 17 * 5 = 101, unless the canvas is lower.
    const float h = std::min(l.height, 2 * kTipPadding + kTipLine * (kCandleRows + 1));
    // Beside the pointer, on its left where the right has no room, and always on the canvas.
    float x = at.x + kTipOffset;
    // On a canvas 300 wide with the pointer at 250, a box 120 wide would end at 382, so it goes to
    // 250 - 12 - 120 = 118. The clamp below handles a box that fits on neither side.
    if (x + w > l.width) x = at.x - kTipOffset - w;
    x = std::clamp(x, 0.0f, std::max(0.0f, l.width - w));
    const float y = std::clamp(at.y + kTipOffset, 0.0f, std::max(0.0f, l.height - h));

    p.push_clip(x, y, w, h);
    p.fill_rect(x, y, w, h, t.color("popover.background"));
    const Color edge = t.color("border");
    // The edges run half a pixel inside the box, half their own thickness, so that the clip does
    // not cut them.
    p.line(x, y + 0.5f, x + w, y + 0.5f, 1, edge);
    p.line(x, y + h - 0.5f, x + w, y + h - 0.5f, 1, edge);
    p.line(x + 0.5f, y, x + 0.5f, y + h, 1, edge);
    p.line(x + w - 0.5f, y, x + w - 0.5f, y + h, 1, edge);
    const float left = x + kTipPadding;
    const float right = x + w - kTipPadding;
    float line_mid = y + kTipPadding + kTipLine / 2;
    p.text(left, line_mid, item.label, title, Anchor::Start, Anchor::Center);
    for (std::size_t row = 0; row < kCandleRows; ++row) {
        // Moves on before painting, because line_mid still stands at the heading's line when the
        // loop starts.
        line_mid += kTipLine;
        p.text(left, line_mid, names[row], name, Anchor::Start, Anchor::Center);
        p.text(right, line_mid, values[row], value, Anchor::End, Anchor::Center);
    }
    p.pop_clip();
}

void paint(const Chart& c, Painter& p, float width, float height, float scale) {
    const ThemeConfig& t = theme();
    const chart::Layout l = chart::layout(c.items, c.label_step, width, height);
    // Quarter lines of the value axis, behind everything else.
    const Color grid = faded(t.color("chart.grid"), 0x80);
    for (int i = 0; i <= 4; ++i) {
        const float y = l.plot.y + l.plot.height * static_cast<float>(i) / 4;
        p.line(0, y, l.width, y, 1, grid);
    }
    // The band under the pointer; one past the last while there is none.
    const std::optional<Point> at = p.pointer();
    // The layout's own band count serves as the mark for no band, so the checks below need a
    // single comparison.
    const std::size_t hovered = at ? l.band_at(*at).value_or(l.bands.size()) : l.bands.size();
    if (hovered < l.bands.size()) {
        const chart::Band& b = l.bands[hovered];
        p.fill_rect(b.left, 0, b.width, l.height - chart::kAxisHeight,
                    faded(t.color("muted.background"), 0x80));
    }
    paint_bands(l, c, p, scale);
    paint_axis(l, p, t, c.items);
    // A hovered index within the bands means that the pointer was there, so `at` holds a value
    // here.
    if (hovered < l.bands.size() && c.tooltip) paint_tooltip(l, c, p, t, hovered, *at);
}

}  // namespace

Element candlestick(std::vector<CandleItem> items, Color rising, Color falling,
                    std::size_t label_step, CandleText tooltip) {
    // Shared and constant: copies of the element copy the callback but refer to the same items,
    // and no paint can change them.
    auto chart = std::make_shared<const Chart>(
        Chart{std::move(items), rising, falling, label_step, std::move(tooltip)});
    Element e;
    e.kind = Kind::Canvas;
    e.paint = [chart](Painter& p, float width, float height, float scale) {
        paint(*chart, p, width, height, scale);
    };
    // The zero minimums let the chart shrink with its parent. Without follow_pointer the painter
    // reports no pointer, and neither highlight nor tooltip would appear.
    return std::move(e).grow().min_width(0).min_height(0).follow_pointer();
}

}  // namespace ui_kit
