// QR codes: a text encoded once into its modules, and an element that paints them crisply at
// any size.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/ui_kit/src/element.h"

namespace velmarin::qr {

class QrData {
public:
    // The code of `text` at error-correction level M in the smallest version that holds it;
    // nothing when no version does.
    static std::shared_ptr<const QrData> create(std::string_view text);

    // Modules per side: 21 for version 1 up to 177 for version 40.
    std::uint32_t width() const { return width_; }
    // Row r, column c, from the top left.
    bool dark(std::uint32_t r, std::uint32_t c) const { return dark_[r * width_ + c] != 0; }

    QrData(std::uint32_t width, std::vector<std::uint8_t> dark)
        : width_(width), dark_(std::move(dark)) {}

private:
    std::uint32_t width_;
    std::vector<std::uint8_t> dark_;  // width * width, row-major, 1 for dark
};

// Paints the code into `width` by `height` logical pixels at `scale` device pixels each: white
// everywhere, then the code with a quiet zone of two modules, centred, each module a whole number
// of device pixels (at least one).
void paint(const QrData& data, ui_kit::Painter& painter, float width, float height, float scale);

// A square canvas of `size` logical pixels that never shrinks, painting `data`.
ui_kit::Element qr_code(std::shared_ptr<const QrData> data, float size);

}  // namespace velmarin::qr
