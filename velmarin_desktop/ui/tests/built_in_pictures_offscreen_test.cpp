// The model's built-in pictures as the shell decodes and draws them: each of the seven is drawn
// at 192 by 192 pixels onto a transparent canvas and saved as a PNG under the test output folder
// (built-in-picture-<id>.png), to be looked at.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <string>

#include "platform/ui_kit/src/qt/paint_cache.h"
#include "testing/harnesses/ui/src/harness.h"
#include "velmarin_desktop/src/model/icons.h"
#include "velmarin_desktop/ui/src/app_view.h"

namespace velmarin {
namespace {

namespace model = velmarin_desktop::model;

QImage draw(const velmarin_desktop::ui::effect::Image& picture) {
    const ui_kit::ImageFormat format = app_view::sniff_image(picture.bytes);
    const auto image = ui_kit::make_image(format, picture.bytes);
    QImage canvas(192, 192, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    ui_kit::qt::draw_image(painter, QRectF(0, 0, 192, 192), image, 0);
    painter.end();
    return canvas;
}

TEST(BuiltInPictures, DecodeAndDrawAsDiscsOnATransparentGround) {
    testing_ui::app();
    model::Effects effects;
    model::icons::Data::make(effects);
    ASSERT_EQ(effects.size(), 7u);
    struct Expected {
        std::uint32_t id;
        ui_kit::ImageFormat format;
        std::optional<QColor> ground;  // the disc's colour above the sign
    };
    const Expected expected[] = {
        {0, ui_kit::ImageFormat::Webp, std::nullopt},
        {1, ui_kit::ImageFormat::Svg, QColor("#f7931a")},
        {2, ui_kit::ImageFormat::Svg, QColor("#4cc452")},
        {3, ui_kit::ImageFormat::Svg, QColor("#2aa9d8")},
        {6, ui_kit::ImageFormat::Webp, std::nullopt},
        {4, ui_kit::ImageFormat::Svg, QColor("#6a67c4")},
        {5, ui_kit::ImageFormat::Svg, QColor("#c4679a")},
    };
    for (std::size_t k = 0; k < effects.size(); ++k) {
        const auto& shown = std::get<velmarin_desktop::ui::effect::Image>(
            std::get<model::effect::Ui>(effects[k]).effect);
        SCOPED_TRACE(shown.id.value);
        ASSERT_EQ(shown.id.value, expected[k].id);
        EXPECT_EQ(app_view::sniff_image(shown.bytes), expected[k].format);
        if (expected[k].format == ui_kit::ImageFormat::Webp) {
            // The plugin decodes it at its own size, with its alpha channel.
            const QImage decoded =
                QImage::fromData(QByteArray(reinterpret_cast<const char*>(shown.bytes.data()),
                                            static_cast<qsizetype>(shown.bytes.size())),
                                 "WEBP");
            ASSERT_FALSE(decoded.isNull()) << "the WebP image plugin is installed";
            EXPECT_EQ(decoded.size(), QSize(192, 192));
            EXPECT_TRUE(decoded.hasAlphaChannel());
        }
        const QImage drawn = draw(shown);
        const std::string path = std::string(VELMARIN_TEST_OUTPUT_DIR) + "/built-in-picture-" +
                                 std::to_string(shown.id.value) + ".png";
        ASSERT_TRUE(drawn.save(QString::fromStdString(path), "PNG")) << path;
        // Round: the corners stay transparent, the middle of the top edge is painted.
        EXPECT_EQ(qAlpha(drawn.pixel(1, 1)), 0);
        EXPECT_EQ(qAlpha(drawn.pixel(190, 190)), 0);
        EXPECT_EQ(qAlpha(drawn.pixel(96, 12)), 255);
        if (expected[k].ground) {
            EXPECT_EQ(QColor(drawn.pixel(96, 12)).name(), expected[k].ground->name());
            // The sign's stem, left of the middle, is white.
            EXPECT_EQ(QColor(drawn.pixel(60, 100)).name(), QColor(Qt::white).name());
        }
    }
}

}  // namespace
}  // namespace velmarin
