// The candlestick chart: one band per item along a time axis, each with a wick from its low to
// its high and a body from its open to its close, coloured by direction, a label under every
// k-th band, and a tooltip with the values of the band under the pointer. Its geometry is a pure
// function of the items and the size, so it is tested without a display.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/ui_kit/src/color.h"
#include "platform/ui_kit/src/element.h"

namespace ui_kit {

struct CandleItem {
    std::string label;  // under the band on the time axis, and the tooltip's heading
    double open = 0;
    double high = 0;
    double low = 0;
    double close = 0;
    // The caller's own number for the item, handed back with it to the tooltip's formatter
    // (which may want more of the item than the chart draws); the chart does not read it.
    std::size_t key = 0;
    bool operator==(const CandleItem&) const = default;
};

// The tooltip's rows, in this order.
enum class CandleRow : std::size_t { Open = 0, High = 1, Low = 2, Close = 3 };
inline constexpr std::size_t kCandleRows = 4;

// The value text of one tooltip row of an item; `row` is 0 to 3, as CandleRow numbers them.
using CandleText = std::function<std::string(const CandleItem& item, std::size_t row)>;

// The chart, as wide and as high as it is laid out (it grows in both directions). A body whose
// close is above its open is in `rising`, every other in `falling`. Band i has a label when i is
// a multiple of `label_step` (0 counts as 1). While the pointer is over a band, the tooltip shows
// the band's label and one row per value, named in the kit's language, with `tooltip`'s text; no
// tooltip shows without a formatter.
Element candlestick(std::vector<CandleItem> items, Color rising, Color falling,
                    std::size_t label_step, CandleText tooltip);

namespace chart {

struct Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    bool operator==(const Rect&) const = default;
};

// A vertical extent; top <= bottom.
struct Span {
    float top = 0;
    float bottom = 0;
    bool operator==(const Span&) const = default;
};

struct Band {
    float left = 0;  // the band's slot on the time axis
    float width = 0;
    float center = 0;
    float body_left = 0;  // the body, narrower than the slot
    float body_width = 0;
    std::optional<Span> wick;  // low to high; none unless both are numbers
    std::optional<Span> body;  // open to close; none unless both are numbers
    bool rising = false;
    bool labelled = false;
    bool operator==(const Band&) const = default;
};

// Room the plot leaves above it, and below it for the time axis.
inline constexpr float kPlotTop = 11;
inline constexpr float kPlotBottom = 29;
inline constexpr float kAxisHeight = 22;

struct Layout {
    float width = 0;  // of the canvas
    float height = 0;
    Rect plot;
    // The vertical axis: the smallest and the largest value given that is a number, finite;
    // none when there is no such value.
    std::optional<double> lo;
    std::optional<double> hi;
    std::vector<Band> bands;

    // The height of a value on the plot: hi at its top, lo at its bottom, a value in between in
    // proportion. With lo equal to hi every value sits in the middle. NaN for a value that is
    // not a finite number, or when there is no axis.
    float y_of(double value) const;
    // The band whose slot holds the point, for a point over the canvas; none elsewhere.
    std::optional<std::size_t> band_at(Point point) const;
};

Layout layout(std::span<const CandleItem> items, std::size_t label_step, float width, float height);

}  // namespace chart
}  // namespace ui_kit
