#include "platform/ui_kit/src/qt/canvas_painter.h"

#include <QFontMetricsF>
#include <QPen>
#include <QString>

#include "platform/ui_kit/src/qt/style_sheet.h"
#include "platform/ui_kit/src/theme.h"

namespace ui_kit::qt {
namespace {

QString qstring(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

QtPainter::QtPainter(QPainter& painter, std::optional<Point> pointer)
    : p_(painter), pointer_(pointer) {}

QtPainter::~QtPainter() {
    // A painting that forgot a pop leaves the painter as it found it all the same.
    while (clips_ > 0) pop_clip();
}

void QtPainter::fill_rect(float x, float y, float w, float h, Color c) {
    p_.fillRect(QRectF(x, y, w, h), to_qcolor(c));
}

void QtPainter::line(float x1, float y1, float x2, float y2, float width, Color color) {
    if (width <= 0) return;
    // The painter is this canvas's alone while it paints: a pen is set only when it changes,
    // since a painting may draw many lines in a few colours.
    if (!pen_ || pen_->color != color || pen_->width != width) {
        QPen pen(to_qcolor(color));
        pen.setWidthF(width);
        pen.setCapStyle(Qt::FlatCap);
        p_.setPen(pen);
        pen_ = PenKey{color, width};
    }
    // Level and upright lines stay crisp; only slanted ones are smoothed.
    const bool smooth = x1 != x2 && y1 != y2;
    if (p_.testRenderHint(QPainter::Antialiasing) != smooth) {
        p_.setRenderHint(QPainter::Antialiasing, smooth);
    }
    p_.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

const QtPainter::Face& QtPainter::face(const TextStyle& style) {
    TextStyle key = style;
    key.color.reset();
    for (const Face& f : faces_) {
        if (f.style == key) return f;
    }
    QFont font = make_font(key, theme());
    QFontMetricsF metrics(font, p_.device());
    return faces_.emplace_back(Face{key, std::move(font), std::move(metrics)});
}

void QtPainter::text(float x, float y, std::string_view content, const TextStyle& style,
                     Anchor horizontal, Anchor vertical) {
    if (content.empty()) return;
    const Face& f = face(style);
    const QFont& font = f.font;
    const QFontMetricsF& metrics = f.metrics;
    const QString s = qstring(content);
    qreal left = x;
    const qreal width = metrics.horizontalAdvance(s);
    if (horizontal == Anchor::Center) left -= width / 2;
    if (horizontal == Anchor::End) left -= width;
    qreal baseline = y + metrics.ascent();
    if (vertical == Anchor::Center) baseline = y + (metrics.ascent() - metrics.descent()) / 2;
    if (vertical == Anchor::End) baseline = y - metrics.descent();
    if (p_.font() != font) p_.setFont(font);
    p_.setPen(to_qcolor(style.color.value_or(theme().color("foreground"))));
    pen_.reset();
    p_.drawText(QPointF(left, baseline), s);
}

float QtPainter::text_width(std::string_view content, const TextStyle& style) {
    return static_cast<float>(face(style).metrics.horizontalAdvance(qstring(content)));
}

void QtPainter::push_clip(float x, float y, float width, float height) {
    // The pen set inside goes with the state the pop restores.
    pen_.reset();
    p_.save();
    ++clips_;
    p_.setClipRect(QRectF(x, y, width, height),
                   p_.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

void QtPainter::pop_clip() {
    if (clips_ == 0) return;
    --clips_;
    p_.restore();
    pen_.reset();
}

}  // namespace ui_kit::qt
