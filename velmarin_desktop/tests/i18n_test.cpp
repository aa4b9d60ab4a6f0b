/*
 * Checks how language codes are listed, looked up and derived from system locales, and how the
 * current language is named and set. The lookups mostly run on a fixed list of twelve codes, so
 * their results do not depend on the model catalogue; single calls without a list cover that one.
 * The current language lives outside the tests, so those that touch it hold a ScopedLanguage.
 */
#include "velmarin_desktop/src/i18n.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/base/src/log.h"
#include "velmarin_desktop/src/current_language.h"

namespace velmarin_desktop::i18n {
namespace {

// The language list of a catalogue with all twelve locales.
const std::vector<std::string> kTwelve = {"en",    "de", "es", "fr", "ja", "ko",
                                          "pt-BR", "ru", "sv", "tr", "uk", "zh-CN"};

TEST(LanguageList, PutsEnglishFirstAndTheRestInByteOrder) {
    std::vector<std::string_view> catalogue = {"zh-CN", "de", "uk", "en", "pt-BR", "ja",
                                               "es",    "tr", "ko", "fr", "sv",    "ru"};
    EXPECT_EQ(language_list(catalogue), kTwelve);
    // Only the code made of exactly "en" moves; bytes compare unsigned, so "é" sorts after "z".
    std::vector<std::string_view> toy = {"zz", "\xc3\xa9", "en", "de", "enx", "EN"};
    // "EN" comes before "de" because capitals have the lower byte values: 'E' is 0x45 and 'd' is
    // 0x64.
    EXPECT_EQ(language_list(toy),
              (std::vector<std::string>{"en", "EN", "de", "enx", "zz", "\xc3\xa9"}));
}

TEST(LanguageList, ComesFromTheModelCatalogueAsANewListEachCall) {
    std::vector<std::string> first = languages();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front(), "en");
    first.clear();
    EXPECT_EQ(languages().front(), "en");
}

// The code found is returned in the list's own spelling. Nothing is cut or converted: "en-US" does
// not fall back to "en", and "pt_BR" with its underscore is unknown.
TEST(Find, MatchesAWholeCodeIgnoringAsciiCase) {
    struct Case {
        std::string code;
        std::optional<std::string> found;
    };
    const Case cases[] = {
        {"EN", "en"},
        {"pt-br", "pt-BR"},
        {"ZH-cn", "zh-CN"},
        {"en-US", std::nullopt},
        {"en_US", std::nullopt},
        {" en", std::nullopt},
        {"", std::nullopt},
        {"pt", std::nullopt},
        {"pt_BR", std::nullopt},
        {"\xc3\xa9n", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(find(c.code, kTwelve), c.found) << c.code;
    EXPECT_EQ(find("EN"), "en");  // over the model catalogue's list
}

TEST(FromLocale, MapsSystemLocalesToSupportedLanguages) {
    struct Case {
        std::string locale;
        std::optional<std::string> language;
    };
    const std::optional<std::string> none;
    // The encoding and modifier are cut off and "_" is read as "-". The whole code is tried before
    // the language alone, so "de_DE.UTF-8@euro" becomes "de-DE" and then "de". Bare "pt" and "zh"
    // lead to the one variant listed, except that Traditional Chinese gets no language and not the
    // simplified one.
    const Case cases[] = {
        {"pt_BR.UTF-8", "pt-BR"},
        {"PT_br", "pt-BR"},
        {"zh_CN", "zh-CN"},
        {"fr", "fr"},
        {"en_US", "en"},
        {"en-GB", "en"},
        {"en-", "en"},
        {"EN_us", "en"},
        {"sv_SE@euro", "sv"},
        {"de_DE.UTF-8@euro", "de"},
        {"de_DE@euro.UTF-8", "de"},  // whichever of "@" and "." comes first cuts
        {"pt_PT", "pt-BR"},
        {"pt", "pt-BR"},
        {"zh", "zh-CN"},
        {"zh_SG", "zh-CN"},
        {"zh-Hans", "zh-CN"},
        {"zh-Hans-CN", "zh-CN"},
        {"zh-CN-x-hant", "zh-CN"},  // found whole before Traditional Chinese is ruled out
        {"zh_TW", none},
        {"zh-HK", none},
        {"ZH_mo", none},
        {"zh-Hant", none},
        {"zh-Hant-TW", none},
        {"zh-Hans-HK", none},
        {"zh--hant", none},
        {"xx_YY", none},
        {"", none},
        {"C", none},
        {"C.UTF-8", none},
        {"POSIX", none},
        {".UTF-8", none},
        {"-en", none},
        {"_en", none},
        {" en_US", none},
        {"dé_FR", none},
        {"\xff\xfe", none},
        {std::string(10000, 'e'), none},
        {std::string(5000, '-'), none},
    };
    for (const Case& c : cases) {
        // Some inputs are thousands of characters long, so a failure prints the first 40.
        EXPECT_EQ(from_locale(c.locale, kTwelve), c.language) << c.locale.substr(0, 40);
    }
    EXPECT_EQ(from_locale("en_GB.UTF-8"), "en");  // over the model catalogue's list
}

TEST(Name, GivesEachLanguageItsOwnNameWhateverTheCurrentLanguage) {
    ScopedLanguage japanese("ja");
    EXPECT_EQ(name("en"), "English");
    // A code without a name of its own gives English. "pt" is not completed to "pt-BR" here, as
    // from_locale does.
    for (const char* code : {"pt", "pt-PT", "", "xx", "EN"}) EXPECT_EQ(name(code), "English");
    EXPECT_EQ(current_language(), "ja");
}

TEST(Set, LogsEveryCallAndMakesTheCodeCurrentUnchanged) {
    ScopedLanguage restore("en");
    base::log::ScopedCapture capture;
    set("pt-PT");
    set("pt-PT");
    EXPECT_EQ(current_language(), "pt-PT");
    auto records = capture.sink().records();
    // The second call changes nothing and is still logged.
    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records) {
        EXPECT_EQ(record.level, base::log::Level::Debug);
        EXPECT_EQ(record.target, "velmarin_desktop::i18n");
        EXPECT_EQ(record.message, "language: pt-PT");
    }
    set(" x ");
    // The code is not checked against the list or trimmed.
    EXPECT_EQ(current_language(), " x ");
}

}  // namespace
}  // namespace velmarin_desktop::i18n
