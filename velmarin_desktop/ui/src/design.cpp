#include "velmarin_desktop/ui/src/design.h"

#include <QFont>
#include <QFontDatabase>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/base/src/assert.h"
#include "platform/base/src/log.h"
#include "platform/ui_kit/src/kit_texts.h"
#include "platform/ui_kit/src/theme.h"

namespace velmarin::design {
namespace {

constexpr std::string_view kLogTarget = "velmarin::design";

// Registered in this order: the light and medium faces belong to the typographic family
// "Roboto", so they serve that family at weights 300 and 500.
constexpr const char* kFonts[] = {
    ":/velmarin/fonts/Roboto-Light.ttf",
    ":/velmarin/fonts/Roboto-Regular.ttf",
    ":/velmarin/fonts/Roboto-Medium.ttf",
    ":/velmarin/fonts/RobotoMono-Regular.ttf",
};

// Roboto has Latin, Greek and Cyrillic letters only. Qt asks a family's substitutes, in order,
// for every character the family lacks, so Japanese, Korean and Chinese texts take their glyphs
// from the system's Noto Sans CJK faces (Debian's fonts-noto-cjk). Each of them covers Kana,
// Hangul and Han; they differ in the shapes of the Han characters, so the language's own face
// comes first.
constexpr const char* kCjkJapanese = "Noto Sans CJK JP";
constexpr const char* kCjkKorean = "Noto Sans CJK KR";
constexpr const char* kCjkChinese = "Noto Sans CJK SC";

}  // namespace

void init() {
    std::vector<std::string> failed;
    for (const char* font : kFonts) {
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(font)) < 0) {
            failed.emplace_back(font);
        }
    }
    if (!failed.empty()) {
        std::string causes;
        for (const auto& font : failed) causes += ": the text system refused " + font;
        VM_ERROR("can't load the embedded fonts: {} of {} fonts failed{}", failed.size(),
                 std::size(kFonts), causes);
    }

    use_cjk_faces_for(ui_kit::texts::language());

    auto parsed = ui_kit::parse_theme(theme_json());
    VM_ASSERT(parsed.has_value(), "the embedded theme must parse");
    ui_kit::set_theme_config(ui_kit::ThemeMode::Dark, std::move(*parsed));
    ui_kit::set_theme_mode(ui_kit::ThemeMode::Dark);
}

void use_cjk_faces_for(std::string_view language) {
    QStringList faces;
    if (language == "ja" || language.starts_with("ja-")) {
        faces = {kCjkJapanese, kCjkChinese, kCjkKorean};
    } else if (language == "ko" || language.starts_with("ko-")) {
        faces = {kCjkKorean, kCjkChinese, kCjkJapanese};
    } else {
        faces = {kCjkChinese, kCjkJapanese, kCjkKorean};
    }
    for (const char* family : {"Roboto", "Roboto Mono"}) {
        QFont::removeSubstitutions(QString::fromLatin1(family));
        QFont::insertSubstitutions(QString::fromLatin1(family), faces);
    }
}

ui_kit::Hsla c(std::uint32_t rgb) {
    const float r = static_cast<float>((rgb >> 16) & 0xFF) / 255.0f;
    const float g = static_cast<float>((rgb >> 8) & 0xFF) / 255.0f;
    const float b = static_cast<float>(rgb & 0xFF) / 255.0f;
    const float max = std::max({r, g, b});
    const float min = std::min({r, g, b});
    const float delta = max - min;
    ui_kit::Hsla out;
    out.a = 1;
    out.l = (max + min) / 2;
    if (delta == 0 || out.l == 0 || out.l == 1) {
        out.s = 0;
    } else {
        out.s = out.l < 0.5f ? delta / (2 * out.l) : delta / (2 - 2 * out.l);
    }
    if (delta == 0) {
        out.h = 0;
        return out;
    }
    // On a tie the first of red, green and blue decides.
    float h;
    if (max == r) {
        h = (g - b) / delta;
        h = h - 6 * std::floor(h / 6);
    } else if (max == g) {
        h = (b - r) / delta + 2;
    } else {
        h = (r - g) / delta + 4;
    }
    out.h = h / 6;
    return out;
}

}  // namespace velmarin::design
