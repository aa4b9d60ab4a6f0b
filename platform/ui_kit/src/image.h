// An encoded image as elements refer to it. Decoding happens when it is first painted, once per
// image and size, and the decoded form is shared by every element showing the same image.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace ui_kit {

enum class ImageFormat : std::uint8_t { Png, Jpeg, Bmp, Gif, Webp, Svg };

struct Image {
    ImageFormat format = ImageFormat::Png;
    std::vector<std::uint8_t> bytes;
};

inline std::shared_ptr<const Image> make_image(ImageFormat format,
                                               std::vector<std::uint8_t> bytes) {
    return std::make_shared<const Image>(Image{format, std::move(bytes)});
}

}  // namespace ui_kit
