/*
 * Decides per target which records are wanted. parse turns the filter text into a default level
 * and a list of prefixes ordered longest first, and level_for relies on that order to stop at its
 * first match. The first item that can't be understood fails the whole parse, so a filter is never
 * half applied.
 */
#include "velmarin_desktop/src/log_filter.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "platform/base/src/assert.h"
#include "velmarin_desktop/src/text.h"

namespace velmarin_desktop::logging {

namespace {

std::optional<LevelFilter> parse_level(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, LevelFilter>, 6> kNames = {{
        {"off", LevelFilter::Off},
        {"error", LevelFilter::Error},
        {"warn", LevelFilter::Warn},
        {"info", LevelFilter::Info},
        {"debug", LevelFilter::Debug},
        {"trace", LevelFilter::Trace},
    }};
    for (const auto& [known, level] : kNames) {
        // The length is compared first because std::equal reads as many characters from known as
        // name has. Only ASCII letters are folded, whatever the locale.
        if (name.size() == known.size() &&
            std::equal(name.begin(), name.end(), known.begin(), [](char a, char b) {
                return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
            })) {
            return level;
        }
    }
    return std::nullopt;
}

}  // namespace

std::expected<Filter, std::string> Filter::parse(std::string_view filter_text) {
    Filter filter;
    std::vector<Directive> directives;
    std::size_t start = 0;
    // An empty text or a trailing comma gives one last empty item: for "warn," start reaches 5,
    // the size, where substr is still valid, and the item is skipped.
    while (start <= filter_text.size()) {
        std::size_t end = filter_text.find(',', start);
        if (end == std::string_view::npos) end = filter_text.size();
        const std::string_view item = text::trim(filter_text.substr(start, end - start));
        start = end + 1;
        if (item.empty()) continue;

        // Only the first '=' splits the item, so "a=b=c" asks for the level "b=c" and fails.
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos) {
            auto level = parse_level(item);
            if (!level) {
                return std::unexpected(fmt::format("{} is neither a level nor module=level",
                                                   text::debug_quoted(item)));
            }
            // A later default item replaces an earlier one.
            filter.default_level_ = *level;
            continue;
        }
        const std::string_view module = text::trim(item.substr(0, equals));
        const std::string_view level_name = text::trim(item.substr(equals + 1));
        if (module.empty()) {
            return std::unexpected(fmt::format("no module name in {}", text::debug_quoted(item)));
        }
        auto level = parse_level(level_name);
        if (!level) {
            return std::unexpected(fmt::format("unknown level {} in {}",
                                               text::debug_quoted(level_name),
                                               text::debug_quoted(item)));
        }
        directives.push_back({std::string(module), *level});
    }
    // Longest first, so the first match is the most specific; the stable sort keeps the given
    // order among equal lengths, and the reverse before it makes the later item win.
    std::reverse(directives.begin(), directives.end());
    // For "a=info,b::c=warn,a=trace" the list becomes b::c=warn, a=trace, a=info, so a gets trace.
    std::stable_sort(directives.begin(), directives.end(), [](const auto& a, const auto& b) {
        return a.module.size() > b.module.size();
    });
    filter.directives_ = std::move(directives);
    return filter;
}

Filter Filter::default_filter() {
    auto filter = parse(kDefaultFilterSpec);
    VM_ASSERT(filter.has_value(), "the default filter is valid");
    return *std::move(filter);
}

LevelFilter Filter::level_for(std::string_view target) const {
    for (const auto& directive : directives_) {
        // A plain text prefix, not whole path parts: "velmarin" also covers
        // "velmarin_desktop::logging", as the default filter needs.
        if (target.starts_with(directive.module)) return directive.level;
    }
    return default_level_;
}

}  // namespace velmarin_desktop::logging
