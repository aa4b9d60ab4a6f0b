// Both catalogues speak the same twelve languages, each in full: the checks that hold only once
// every locale has its files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmarin_desktop/src/i18n.h"
#include "velmarin_desktop/src/model_catalogue.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"

namespace velmarin {
namespace {

// Compared as a whole vector, so a missing, extra, repeated or misplaced locale in either
// catalogue fails. A new language has to be added here, to the list with English first and to the
// table of names.
const std::vector<std::string> kAscending = {"de",    "en", "es", "fr", "ja", "ko",
                                             "pt-BR", "ru", "sv", "tr", "uk", "zh-CN"};

// Takes any range whose items have a code, so one helper reads the tables of both catalogues.
template <class Tables>
std::vector<std::string> codes(const Tables& tables) {
    std::vector<std::string> out;
    for (const auto& locale : tables) out.emplace_back(locale.code);
    return out;
}

TEST(AllLocales, BothCataloguesHoldTheTwelveLocalesInAscendingOrder) {
    EXPECT_EQ(codes(velmarin_desktop::model_catalogue_tables()), kAscending);
    EXPECT_EQ(codes(ui_catalogue_tables()), kAscending);
}

TEST(AllLocales, TheLanguageListPutsEnglishFirst) {
    // The same twelve codes with "en" moved to the front; the others keep their ascending order.
    EXPECT_EQ(velmarin_desktop::i18n::languages(),
              (std::vector<std::string>{"en", "de", "es", "fr", "ja", "ko", "pt-BR", "ru", "sv",
                                        "tr", "uk", "zh-CN"}));
}

TEST(AllLocales, EachLanguageNamesItself) {
    struct Case {
        const char* code;
        const char* name;
    };
    const Case cases[] = {
        {"de", "Deutsch"},
        {"en", "English"},
        {"es", "Español"},
        {"fr", "Français"},
        {"ja", "日本語"},
        {"ko", "한국어"},
        {"pt-BR", "Português (Brasil)"},
        {"ru", "Русский"},
        {"sv", "Svenska"},
        {"tr", "Türkçe"},
        {"uk", "Українська"},
        {"zh-CN", "简体中文"},
    };
    for (const Case& c : cases) {
        // The name is reached by two routes, the language list's own function and the model
        // catalogue's "language.name" text, and both must give the same spelling.
        EXPECT_EQ(velmarin_desktop::i18n::name(c.code), c.name) << c.code;
        EXPECT_EQ(velmarin_desktop::backend_translate(c.code, "language.name"), c.name) << c.code;
    }
}

}  // namespace
}  // namespace velmarin
