// Draws an SVG picture at a square size on a transparent canvas and writes it as a lossless WebP
// with its alpha channel (or in the format the output's extension names, PNG for a preview).
// The built-in WebP pictures beside this file were made with it, once:
//     velmarin_picture_converter placeholder.svg placeholder.webp 192
//     velmarin_picture_converter lbtc.svg lbtc.webp 192
// Build it with `cmake --build build --target velmarin_picture_converter`; it is no part of the
// program, which only embeds the files it wrote.
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s INPUT.svg OUTPUT.webp SIZE\n", argv[0]);
        return 2;
    }
    // No display is needed to draw into an image.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int size = QString::fromLocal8Bit(argv[3]).toInt();
    if (size <= 0 || size > 4096) {
        std::fprintf(stderr, "the size must be between 1 and 4096 pixels\n");
        return 2;
    }
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "%s is no SVG picture that can be drawn\n", argv[1]);
        return 1;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    QImageWriter writer(QString::fromLocal8Bit(argv[2]));
    // The WebP writer stores losslessly at quality 100, alpha included.
    writer.setQuality(100);
    if (!writer.write(image.convertToFormat(QImage::Format_ARGB32))) {
        std::fprintf(stderr, "writing %s failed: %s\n", argv[2],
                     writer.errorString().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
