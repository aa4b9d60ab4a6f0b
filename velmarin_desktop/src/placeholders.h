// Filling the `%{name}` placeholders of a catalogue text with a producer's values.
#pragma once

#include <concepts>
#include <span>
#include <string>
#include <string_view>

namespace velmarin_desktop {

// A value for the placeholder `%{name}`.
struct Placeholder {
    std::string_view name;
    std::string_view value;
};

// `text` with each "%{name}" whose name (byte-wise) has a value replaced by that value, in one
// pass from the start: inserted values are never scanned again, so a value holding "%{x}" goes in
// as it is. A name without a value stays as written, a "%{" without a closing "}" is copied with
// the rest of the text, and values whose names do not occur are ignored. Nothing is escaped: the
// result is plain text and must be shown as such, never as markup. Where two values share a name
// the first is used.
std::string fill_placeholders(std::string_view text, std::span<const Placeholder> values);

// The value of one placeholder as a generated text accessor takes it: a text, or a whole number
// written in decimal digits (no grouping, the minus sign kept). It refers to the text it was made
// from, so it lives no longer than the call it is made for. It has no empty state: an accessor's
// argument that leaves a placeholder out does not compile.
class TextArg {
public:
    TextArg(std::string_view text) : text_(text) {}
    TextArg(const std::string& text) : text_(text) {}
    TextArg(const char* text) : text_(text) {}
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, wchar_t> &&
                 !std::same_as<T, char8_t> && !std::same_as<T, char16_t> &&
                 !std::same_as<T, char32_t>)
    TextArg(T number) {
        if constexpr (std::signed_integral<T>) {
            number_length_ = format_number(static_cast<long long>(number), number_);
        } else {
            number_length_ = format_number(static_cast<unsigned long long>(number), number_);
        }
    }

    std::string_view view() const {
        return number_length_ != 0 ? std::string_view(number_, number_length_) : text_;
    }

private:
    static unsigned format_number(long long number, char (&out)[24]);
    static unsigned format_number(unsigned long long number, char (&out)[24]);

    std::string_view text_;
    char number_[24] = {};
    unsigned number_length_ = 0;
};

}  // namespace velmarin_desktop
