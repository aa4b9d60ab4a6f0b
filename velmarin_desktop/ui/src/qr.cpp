/*
 * Encodes a text into a square grid of modules with libqrencode and paints that grid as filled
 * rectangles. The grid is immutable and shared, so an element built from it keeps it alive for its
 * paint callback. Module size is worked out only when painting, from the area and the scale.
 */
#include "velmarin_desktop/ui/src/qr.h"

#include <qrencode.h>

#include <cmath>
#include <string>

namespace velmarin::qr {

std::shared_ptr<const QrData> QrData::create(std::string_view text) {
    // The encoder reads a zero-terminated string, which a string_view need not be.
    const std::string owned(text);
    // Version 0 lets the encoder pick the smallest; case-sensitive, with the encoder choosing the
    // segment modes.
    QRcode* code = QRcode_encodeString(owned.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code) return nullptr;
    const auto width = static_cast<std::uint32_t>(code->width);
    std::vector<std::uint8_t> dark(static_cast<std::size_t>(width) * width);
    // libqrencode keeps flags in the other bits of each byte; the lowest one alone means dark.
    for (std::size_t i = 0; i < dark.size(); ++i) dark[i] = code->data[i] & 1;
    QRcode_free(code);
    return std::make_shared<const QrData>(width, std::move(dark));
}

void paint(const QrData& data, ui_kit::Painter& painter, float width, float height, float scale) {
    const ui_kit::Color white = ui_kit::rgba(0xFFFFFFFF);
    const ui_kit::Color black = ui_kit::rgba(0x000000FF);
    painter.fill_rect(0, 0, width, height, white);
    const float n = static_cast<float>(data.width() + 4);
    const float s = scale > 0 ? scale : 1;
    // Rounded down in device pixels, then turned back into logical ones: width 300 at scale 1.5
    // with 21 modules gives 450 / 25 = 18 device pixels, so m is 12.
    const float m = std::max(std::floor(width * s / n), 1.0f) / s;
    const float left = (width - n * m) / 2;
    const float top = (height - n * m) / 2;
    for (std::uint32_t r = 0; r < data.width(); ++r) {
        for (std::uint32_t c = 0; c < data.width(); ++c) {
            if (!data.dark(r, c)) continue;
            painter.fill_rect(left + static_cast<float>(c + 2) * m,
                              top + static_cast<float>(r + 2) * m, m, m, black);
        }
    }
}

ui_kit::Element qr_code(std::shared_ptr<const QrData> data, float size) {
    // Copied before `data` is moved into the callback below, which would leave it null.
    std::shared_ptr<const void> source = data;
    return ui_kit::canvas(size, size,
                          [data = std::move(data)](ui_kit::Painter& painter, float width,
                                                   float height, float scale) {
                              paint(*data, painter, width, height, scale);
                          })
        .fixed()
        .painting(std::move(source));
}

}  // namespace velmarin::qr
