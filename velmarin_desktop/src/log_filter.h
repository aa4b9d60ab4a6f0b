// Which records the logger writes: a default level and levels for module paths by prefix.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/src/log.h"

namespace velmarin_desktop::logging {

// The most verbose level a module writes; `Off` writes nothing.
enum class LevelFilter : std::uint8_t { Off = 0, Error, Warn, Info, Debug, Trace };

// The filter of a run without `VELMARIN_LOG`: warnings everywhere, debug for the application's
// own modules, info for the purse library's wallet, the Electrum client and the UI kit.
inline constexpr std::string_view kDefaultFilterSpec =
    "warn,velmarin=debug,zorv_purse=info,electrum=info,ui_kit=info";

class Filter {
public:
    // Parses a comma-separated list of items: a level name (error, warn, info, debug, trace,
    // off; any case) sets the default level, `module=level` the level of every module path that
    // begins with `module`. Blanks around items are ignored, and so are empty items. Without a
    // default item, modules that no item names write errors only. The error is a display text.
    static std::expected<Filter, std::string> parse(std::string_view filter_text);

    // The filter of kDefaultFilterSpec.
    static Filter default_filter();

    // The level that applies to `target`: that of the longest matching module (the later item
    // among equal ones), else the default.
    LevelFilter level_for(std::string_view target) const;

    bool enabled(base::log::Level level, std::string_view target) const {
        return static_cast<std::uint8_t>(level) <= static_cast<std::uint8_t>(level_for(target));
    }

private:
    struct Directive {
        std::string module;
        LevelFilter level;
    };
    LevelFilter default_level_ = LevelFilter::Error;
    std::vector<Directive> directives_;  // longest module first
};

}  // namespace velmarin_desktop::logging
