// The texts that the kit's own widgets show (month and weekday names, the chart's price labels,
// the context menu of text inputs, placeholders, dialog buttons), in the kit's language. The kit
// carries them in English, Brazilian Portuguese, Russian and Simplified Chinese; an application
// that has them in more languages hands its catalogue to the kit as an extension, asked before
// the kit's own table at every step of the fallback: the language, its parent codes, then
// English.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ui_kit::texts {

// The prefix, with a dot, under which an extension holds the kit's keys ("kit.menu.copy").
inline constexpr std::string_view kNamespace = "kit";

struct Entry {
    std::string_view key;  // the kit's own key, without the namespace
    std::string_view text;
};

// Every text the kit shows, once each, in English; the keys in ascending order.
std::span<const Entry> english();

// The kit's own table for a locale code (exactly "en", "pt-BR", "ru" or "zh-CN"); empty for any
// other.
std::span<const Entry> own_table(std::string_view locale);

// The text of exactly this locale and full key (namespace, dot, kit key), or nothing.
using Extension = std::optional<std::string_view> (*)(std::string_view locale,
                                                      std::string_view key);
// Makes `extension` the one asked first; null leaves the kit's own tables alone. Returns the one
// before.
Extension set_extension(Extension extension);

// The language the kit's texts are in; "en" until one is set. The Qt side re-translates the
// widgets on a change (ui_kit::qt::set_language).
void set_language(std::string_view code);
std::string language();

// The text of a kit key in `locale` with the fallback above; the key itself when no step has it.
std::string text_in(std::string_view locale, std::string_view key);
// The same in the kit's language.
std::string text(std::string_view key);

// Month names, 1 = January to 12; weekday abbreviations, 0 = Sunday to 6 = Saturday. Empty for
// a number out of range.
std::string month_name(int month);
std::string weekday_abbreviation(int weekday);

}  // namespace ui_kit::texts
