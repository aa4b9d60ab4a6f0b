// Internal to the renderer: the canvas painter over a QPainter.
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <deque>
#include <optional>
#include <string_view>

#include "platform/ui_kit/src/element.h"

namespace ui_kit::qt {

class QtPainter : public Painter {
public:
    // `pointer`: where the pointer is over the canvas, for a canvas that follows it.
    explicit QtPainter(QPainter& painter, std::optional<Point> pointer = std::nullopt);
    ~QtPainter() override;

    void fill_rect(float x, float y, float width, float height, Color color) override;
    void line(float x1, float y1, float x2, float y2, float width, Color color) override;
    void text(float x, float y, std::string_view content, const TextStyle& style, Anchor horizontal,
              Anchor vertical) override;
    float text_width(std::string_view content, const TextStyle& style) override;
    void push_clip(float x, float y, float width, float height) override;
    void pop_clip() override;
    std::optional<Point> pointer() const override { return pointer_; }

private:
    // A font and its measures, made once per style for the painting.
    struct Face {
        TextStyle style;  // without colour
        QFont font;
        QFontMetricsF metrics;
    };
    const Face& face(const TextStyle& style);

    QPainter& p_;
    std::deque<Face> faces_;  // stays in place as it grows
    std::optional<Point> pointer_;
    int clips_ = 0;
    struct PenKey {
        Color color;
        float width = 0;
    };
    std::optional<PenKey> pen_;  // the pen set last, while it is still the painter's
};

}  // namespace ui_kit::qt
