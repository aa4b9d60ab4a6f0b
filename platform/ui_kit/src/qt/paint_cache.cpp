/*
 * Draws icons and images for widgets through two caches held in function-local statics, so that
 * widgets showing the same picture share the work. Finished icon pixmaps are kept for the life of
 * the process, while decoded images are dropped once their owner is gone. Nothing locks the
 * caches, so the calls belong on the GUI thread.
 */
#include "platform/ui_kit/src/qt/paint_cache.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QPainterPath>
#include <QSvgRenderer>
#include <map>
#include <string>
#include <tuple>

#include "platform/ui_kit/src/icons.h"

namespace ui_kit::qt {
namespace {

using IconKey = std::tuple<std::string, int, int, QRgb>;

std::map<IconKey, QPixmap>& icon_cache() {
    static std::map<IconKey, QPixmap> cache;
    return cache;
}

// An SVG fills svg and leaves raster null; other formats do the reverse. The weak owner lets the
// cache notice that the image is gone without keeping it alive.
struct Decoded {
    std::weak_ptr<const Image> owner;
    QImage raster;
    std::unique_ptr<QSvgRenderer> svg;
};

std::map<const Image*, Decoded>& image_cache() {
    static std::map<const Image*, Decoded> cache;
    return cache;
}

std::size_t& decodes() {
    static std::size_t n = 0;
    return n;
}

const char* format_name(ImageFormat format) {
    switch (format) {
        case ImageFormat::Png:
            return "PNG";
        case ImageFormat::Jpeg:
            return "JPEG";
        case ImageFormat::Bmp:
            return "BMP";
        case ImageFormat::Gif:
            return "GIF";
        case ImageFormat::Webp:
            return "WEBP";
        case ImageFormat::Svg:
            return "SVG";
    }
    return "PNG";
}

// The image must not be null. The returned reference stays good while the owner lives, because map
// nodes do not move on insertion. A failed decode is stored as well, so broken bytes are not tried
// again on each paint.
Decoded& decoded(const std::shared_ptr<const Image>& image) {
    auto& cache = image_cache();
    // Entries of images nobody holds any more go; a new image may reuse a freed address.
    for (auto it = cache.begin(); it != cache.end();) {
        it = it->second.owner.expired() ? cache.erase(it) : std::next(it);
    }
    auto it = cache.find(image.get());
    if (it != cache.end()) return it->second;
    Decoded d;
    d.owner = image;
    const QByteArray bytes(reinterpret_cast<const char*>(image->bytes.data()),
                           static_cast<qsizetype>(image->bytes.size()));
    if (image->format == ImageFormat::Svg) {
        d.svg = std::make_unique<QSvgRenderer>(bytes);
    } else {
        d.raster = QImage::fromData(bytes, format_name(image->format));
    }
    ++decodes();
    return cache.emplace(image.get(), std::move(d)).first->second;
}

}  // namespace

QPixmap tinted_icon(std::string_view name, int size, qreal scale, const QColor& color) {
    // Size 18 at scale 1.25 gives 22.5, rounded to 23 device pixels. The ratio set below is then
    // 23/18, not 1.25, which keeps the logical size at exactly 18.
    const int device = std::max(1, static_cast<int>(size * scale + 0.5));
    // Both sizes belong in the key: 16 at scale 2 and 32 at scale 1 both need 32 device pixels but
    // carry different pixel ratios.
    IconKey key{std::string(name), size, device, color.rgba()};
    auto& cache = icon_cache();
    if (auto it = cache.find(key); it != cache.end()) return it->second;

    const std::string svg = icon_svg(name);
    if (svg.empty()) return {};
    QSvgRenderer renderer(QByteArray(svg.data(), static_cast<qsizetype>(svg.size())));
    QImage image(device, device, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(0, 0, device, device));
        // SourceIn keeps the alpha of the drawn shape and replaces its colours with the tint.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(static_cast<qreal>(device) / size);
    cache.emplace(std::move(key), pixmap);
    return pixmap;
}

void draw_image(QPainter& painter, const QRectF& target, const std::shared_ptr<const Image>& image,
                qreal radius) {
    if (!image) return;
    Decoded& d = decoded(image);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (radius > 0) {
        QPainterPath clip;
        // A radius of 50 on a 40 by 20 target is cut to 10, half the shorter side.
        const qreal r = std::min(radius, std::min(target.width(), target.height()) / 2);
        clip.addRoundedRect(target, r, r);
        painter.setClipPath(clip);
    }
    if (d.svg && d.svg->isValid()) {
        d.svg->render(&painter, target);
    } else if (!d.raster.isNull()) {
        painter.drawImage(target, d.raster);
    }
    painter.restore();
}

std::size_t image_decode_count() {
    return decodes();
}

}  // namespace ui_kit::qt
