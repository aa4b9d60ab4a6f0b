/*
 * Works out which languages the session asks for from its environment variables, and picks the
 * first of them that the application supports. The reader of the variables is passed in, so the
 * same rules can run on values other than the process's own.
 */
#include "velmarin_desktop/src/preferred_locales.h"

#include <cstdlib>

#include "velmarin_desktop/src/i18n.h"

namespace velmarin_desktop::i18n {

namespace {

bool is_c_locale(std::string_view locale) {
    return locale == "C" || locale == "POSIX" || locale.starts_with("C.");
}

}  // namespace

std::vector<std::string> preferred_locales(const EnvironmentReader& read_env) {
    std::optional<std::string> in_effect;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::optional<std::string> value = read_env(name);
        // A variable that is set but empty counts as unset: LC_ALL="" with LANG=de_DE gives de_DE.
        if (value && !value->empty()) {
            in_effect = std::move(value);
            break;
        }
    }
    std::vector<std::string> locales;
    if (!in_effect || is_c_locale(*in_effect)) {
        // The C locale is returned alone, without reading LANGUAGE; with no locale in effect the
        // list is empty.
        if (in_effect) locales.push_back(std::move(*in_effect));
        return locales;
    }
    if (std::optional<std::string> list = read_env("LANGUAGE")) {
        std::string_view rest = *list;
        while (!rest.empty()) {
            std::size_t colon = rest.find(':');
            // For the last entry colon is npos, and substr then takes all that is left.
            std::string_view entry = rest.substr(0, colon);
            if (!entry.empty()) locales.emplace_back(entry);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    locales.push_back(std::move(*in_effect));
    return locales;
}

std::vector<std::string> preferred_locales() {
    return preferred_locales([](const char* name) -> std::optional<std::string> {
        if (const char* value = std::getenv(name)) return std::string(value);
        return std::nullopt;
    });
}

std::optional<std::string> first_supported_language(std::span<const std::string> locales) {
    std::vector<std::string> list = languages();
    for (const std::string& locale : locales) {
        if (auto language = from_locale(locale, list)) return language;
    }
    return std::nullopt;
}

}  // namespace velmarin_desktop::i18n
