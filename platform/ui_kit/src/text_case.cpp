#include "platform/ui_kit/src/text_case.h"

#include <QString>

namespace ui_kit {

std::string upper_case(std::string_view utf8) {
    // QString applies the special casings of the Unicode data, not only the one-to-one ones.
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    return text.toUpper().toStdString();
}

}  // namespace ui_kit
