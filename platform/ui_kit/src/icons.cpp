/*
 * Finds the kit's icons among the Qt resources built into the program and returns their SVG text.
 */
#include "platform/ui_kit/src/icons.h"

#include <QFile>
#include <QString>

namespace ui_kit {
namespace {

QString resource_path(std::string_view name) {
    return QStringLiteral(":/ui_kit/icons/%1.svg")
        .arg(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

}  // namespace

bool has_icon(std::string_view name) {
    // A slash would let the name reach into other resource folders, so it counts as unknown.
    if (name.empty() || name.find('/') != std::string_view::npos) return false;
    return QFile::exists(resource_path(name));
}

std::string icon_svg(std::string_view name) {
    if (!has_icon(name)) return {};
    QFile file(resource_path(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace ui_kit
