// The countries that the country-restriction notice names: every ISO 3166-1 alpha-3 code and
// Kosovo, each with a common English name and its name in one of its own languages.
#pragma once

#include <span>
#include <string_view>

namespace velmarin_wallet::countries {

struct Country {
    std::string_view code;         // ISO 3166-1 alpha-3, upper case; "XKX" for Kosovo
    std::string_view name;         // the common English short name ("South Korea", "Russia")
    std::string_view native_name;  // UTF-8; the English name where that is the country's own
};

// The 250 countries, in byte order of `name`.
std::span<const Country> all();

}  // namespace velmarin_wallet::countries
