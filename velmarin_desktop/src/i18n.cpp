/*
 * Lists the supported languages and matches outside texts to them, leaving the current language
 * itself to the process-wide setting. The list comes from the model catalogue's locales and is
 * built anew for each question. Matching a system locale goes from the exact text to shorter ones
 * and last to a language that shares only the first part, so the order of the list decides between
 * equally near candidates.
 */
#include "velmarin_desktop/src/i18n.h"

#include <algorithm>

#include "platform/base/src/log.h"
#include "velmarin_desktop/src/current_language.h"
#include "velmarin_desktop/src/model_catalogue.h"
#include "velmarin_desktop/src/text_lookup.h"

namespace velmarin_desktop::i18n {

namespace {

constexpr std::string_view kLogTarget = "velmarin_desktop::i18n";
constexpr std::string_view kNameKey = "language.name";

// Locale texts come from the environment and settings; folding them must not depend on the C
// locale that the UI toolkit sets for the whole process, so only ASCII letters fold.
char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many bytes of `b` as `a` has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

std::string_view leading_part(std::string_view code) {
    return code.substr(0, code.find('-'));
}

// zh with a later part tw, hk, mo or hant: Traditional Chinese, which zh-CN must not stand for.
bool is_traditional_chinese(std::string_view code) {
    std::size_t dash = code.find('-');
    if (!ascii_iequal(code.substr(0, dash), "zh")) return false;
    while (dash != std::string_view::npos) {
        // Each round drops the part before the dash: zh-Hant-HK leaves Hant-HK, whose first part
        // already matches. Plain zh has no dash and never enters the loop.
        code.remove_prefix(dash + 1);
        dash = code.find('-');
        std::string_view part = code.substr(0, dash);
        for (std::string_view traditional : {"tw", "hk", "mo", "hant"}) {
            if (ascii_iequal(part, traditional)) return true;
        }
    }
    return false;
}

}  // namespace

void set(std::string_view code) {
    VM_DEBUG("language: {}", code);
    set_current_language(code);
}

std::string name(std::string_view code) {
    // If no table has the entry, the key text itself is returned.
    return std::string(try_translate(code, kNameKey).value_or(kNameKey));
}

std::vector<std::string> language_list(std::span<const std::string_view> codes) {
    std::vector<std::string> list(codes.begin(), codes.end());
    // std::string compares through char_traits<char>, which orders bytes as unsigned.
    std::sort(list.begin(), list.end());
    // The partition must be stable to keep the sorted order: zh-CN, en, de sorts to de, en, zh-CN
    // and ends as en, de, zh-CN.
    std::stable_partition(list.begin(), list.end(),
                          [](const std::string& code) { return code == kFallbackLocale; });
    return list;
}

std::vector<std::string> languages() {
    return language_list(TRANSLATION_CATALOGUE.get().locales());
}

std::optional<std::string> find(std::string_view code, std::span<const std::string> list) {
    for (const std::string& language : list) {
        if (ascii_iequal(language, code)) return language;
    }
    return std::nullopt;
}

std::optional<std::string> find(std::string_view code) {
    // The temporary list lives until the call is over, and the result is a copy, so nothing refers
    // to it afterwards.
    return find(code, languages());
}

std::optional<std::string> from_locale(std::string_view locale, std::span<const std::string> list) {
    std::string code(locale.substr(0, locale.find_first_of("@.")));
    std::replace(code.begin(), code.end(), '_', '-');

    std::string_view candidate = code;
    // de_DE.UTF-8@euro becomes de-DE and is tried as de-DE, then de. The loop ends with
    // `candidate` reduced to the first part, which the last search relies on.
    while (true) {
        if (auto found = find(candidate, list)) return found;
        std::size_t dash = candidate.rfind('-');
        if (dash == std::string_view::npos) break;
        candidate = candidate.substr(0, dash);
    }
    if (is_traditional_chinese(code)) return std::nullopt;
    // With pt-PT in the list and no pt or pt-BR, pt_BR ends here and gets pt-PT.
    for (const std::string& language : list) {
        if (ascii_iequal(leading_part(language), candidate)) return language;
    }
    return std::nullopt;
}

std::optional<std::string> from_locale(std::string_view locale) {
    return from_locale(locale, languages());
}

}  // namespace velmarin_desktop::i18n
