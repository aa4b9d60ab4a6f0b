/*
 * Checks how an ordered list of locales is built from environment variables, and how a supported
 * language is picked from such a list. The environment is passed in as a lookup function, so the
 * cases use a map and leave the process environment alone.
 */
#include "velmarin_desktop/src/preferred_locales.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace velmarin_desktop::i18n {
namespace {

TEST(PreferredLocales, ReadsTheSessionEnvironmentInMessageCatalogueOrder) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        Env env;
        std::vector<std::string> locales;
    };
    // The first non-empty one of LC_ALL, LC_MESSAGES and LANG is the locale. LANGUAGE goes before
    // it, split at colons without empty parts, but counts only when a locale is set.
    const Case cases[] = {
        {{{"LANGUAGE", "sv:de"}, {"LANG", "fr_FR.UTF-8"}}, {"sv", "de", "fr_FR.UTF-8"}},
        {{{"LANGUAGE", "::sv::"}, {"LANG", "en_US"}}, {"sv", "en_US"}},
        {{{"LC_ALL", "pt_BR.UTF-8"}, {"LC_MESSAGES", "ja_JP"}, {"LANG", "en_US"}}, {"pt_BR.UTF-8"}},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", "ja_JP.UTF-8"}, {"LANG", "en_US"}}, {"ja_JP.UTF-8"}},
        {{{"LANG", "C"}}, {"C"}},
        // The C locale switches translation off, and LANGUAGE with it.
        {{{"LANGUAGE", "de"}, {"LANG", "C.UTF-8"}}, {"C.UTF-8"}},
        {{{"LANGUAGE", "de"}, {"LC_ALL", "POSIX"}, {"LANG", "de_DE"}}, {"POSIX"}},
        {{{"LANGUAGE", "de"}}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        // An unset variable gives nullopt and an empty one an empty string, as the LC_ALL case
        // needs.
        auto read = [&](const char* name) -> std::optional<std::string> {
            auto it = c.env.find(name);
            if (it == c.env.end()) return std::nullopt;
            return it->second;
        };
        EXPECT_EQ(preferred_locales(read), c.locales);
    }
}

TEST(PreferredLocales, FirstSupportedLanguageGoesInOrder) {
    EXPECT_EQ(first_supported_language(std::vector<std::string>{"xx_YY", "en_GB.UTF-8"}), "en");
    EXPECT_EQ(first_supported_language(std::vector<std::string>{"C"}), std::nullopt);
    EXPECT_EQ(first_supported_language(std::vector<std::string>{}), std::nullopt);
}

}  // namespace
}  // namespace velmarin_desktop::i18n
