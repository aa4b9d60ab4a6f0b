// The settings the environment gives: the log filter (VELMARIN_LOG) and the preferred locales
// (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
#include <algorithm>

#include "fuzz/harness/target.h"
#include "velmarin_desktop/src/log_filter.h"
#include "velmarin_desktop/src/preferred_locales.h"

namespace {

// The input is used twice: whole, as a log filter, and cut at its NUL bytes, as the values of four
// locale variables. Whether the filter parses has no effect on the second part.
void run(fuzz::Input input) {
    const std::string_view text = fuzz::as_text(input);
    if (const auto filter = velmarin_desktop::logging::Filter::parse(text)) {
        for (std::string_view target : {"velmarin", "velmarin::wallet", "zorv_purse", "", "x"}) {
            (void)filter->level_for(target);
        }
    }
    // The text split at NUL bytes into the four variables, in the order they are asked for.
    std::vector<std::string> parts(4);
    std::size_t part = 0;
    for (char c : text) {
        // The fourth NUL takes part to 4 and ends the loop, so parts is never indexed past its end
        // and the remaining bytes are ignored.
        if (c == '\0') {
            if (++part == parts.size()) break;
        } else {
            parts[part] += c;
        }
    }
    // Takes the place of the real environment. An empty piece is reported as unset, just like a
    // name outside the list, so the input can leave out any of the variables.
    const auto read = [&](const char* name) -> std::optional<std::string> {
        const std::string_view names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
        const auto at = std::ranges::find(names, std::string_view(name));
        if (at == std::end(names)) return std::nullopt;
        const std::string& value = parts[static_cast<std::size_t>(at - std::begin(names))];
        if (value.empty()) return std::nullopt;
        return value;
    };
    const auto locales = velmarin_desktop::i18n::preferred_locales(read);
    for (const auto& locale : locales) FUZZ_CHECK(!locale.empty(), "an empty preferred locale");
    (void)velmarin_desktop::i18n::first_supported_language(locales);
}

void seeds(fuzz::Seeds& out) {
    out.add("filter", velmarin_desktop::logging::kDefaultFilterSpec);
    out.add("filter-levels", std::string_view("TRACE, velmarin::ui=off,,zorv_purse = debug"));
    // The length is given because a view made from the bare literal would end at its first NUL.
    // This one sets LANGUAGE to sv:de, leaves LC_ALL and LC_MESSAGES empty and sets LANG to
    // fr_FR.UTF-8.
    out.add("locales", std::string_view("sv:de\0\0\0fr_FR.UTF-8", 20));
    // Here LANGUAGE is de and LC_ALL is C, with the other two empty.
    out.add("c-locale", std::string_view("de\0C\0\0", 6));
}

}  // namespace

VELMARIN_FUZZ_TARGET(environment, run, seeds);
