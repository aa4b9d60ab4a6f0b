// The user's preferred locales as a Linux session states them in its environment.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin_desktop::i18n {

// Reads one environment variable; nothing when it is unset.
using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;

// The preferred locales, most preferred first, read as message catalogues read them: the locale in
// effect is the first non-empty one of LC_ALL, LC_MESSAGES and LANG; when it is set and is not the
// C or POSIX locale, the entries of LANGUAGE (a ":"-separated list, empty entries skipped) come
// first. LANGUAGE="sv:de" with LANG=fr_FR.UTF-8 gives sv, de, fr_FR.UTF-8.
std::vector<std::string> preferred_locales(const EnvironmentReader& read_env);
std::vector<std::string> preferred_locales();  // from this process's environment

// The first supported language (from_locale over languages()) that one of `locales` maps to, in
// their order; nothing when none does.
std::optional<std::string> first_supported_language(std::span<const std::string> locales);

}  // namespace velmarin_desktop::i18n
