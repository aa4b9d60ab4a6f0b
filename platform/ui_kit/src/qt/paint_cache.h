// Internal to the renderer: tinted icon pixmaps and decoded images, made once per size and
// colour and shared by every widget that shows them.
#pragma once

#include <QColor>
#include <QPainter>
#include <QPixmap>
#include <QRectF>
#include <memory>
#include <string_view>

#include "platform/ui_kit/src/image.h"

namespace ui_kit::qt {

// The icon drawn at `size` logical pixels in `color`, for a device of `scale`; a null pixmap
// for an unknown icon.
QPixmap tinted_icon(std::string_view name, int size, qreal scale, const QColor& color);

// Draws the image into `target`, clipped to corners of `radius`. Raster images decode once;
// SVG documents are drawn at the target's device size, so they stay sharp at every scale.
void draw_image(QPainter& painter, const QRectF& target, const std::shared_ptr<const Image>& image,
                qreal radius);

// How many raster decodes or SVG parses have happened, for tests of the sharing.
std::size_t image_decode_count();

}  // namespace ui_kit::qt
