// The building blocks of the kit's error enumerations: the shapes their alternatives share, and
// the plumbing of their texts.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace zorv_common {

// An alternative that carries nothing; its enumeration's table gives its text.
struct UnitVariant {
    friend bool operator==(const UnitVariant&, const UnitVariant&) = default;
};

// An alternative that carries only the index of a PSET input or output, counted from 0.
struct AtIndex {
    std::size_t idx = 0;
    friend bool operator==(const AtIndex&, const AtIndex&) = default;
};

// The failure of a lower layer as the kit keeps it: that failure's own text, which is all that
// the kit shows of it, and the text of that failure's own cause when it reports one.
struct WrappedError {
    std::string text;
    std::optional<std::string> cause;

    WrappedError() = default;
    WrappedError(std::string t, std::optional<std::string> c = std::nullopt)
        : text(std::move(t)), cause(std::move(c)) {}

    friend bool operator==(const WrappedError&, const WrappedError&) = default;
};

// An alternative that carries one text of its own (a message, a name, an id in text form).
struct TextVariant {
    std::string text;
    friend bool operator==(const TextVariant&, const TextVariant&) = default;
};

namespace detail {

// One row of an enumeration's table: the variant's name and its display text, where "{}" (or a
// named field) stands for the carried value; empty where the variant shows the wrapped failure or
// the carried text as it is.
struct VariantEntry {
    std::string_view name;
    std::string_view text;
};

// The position of `T` among the alternatives of `Variant`.
template <class T, class Variant>
struct alternative_index;
template <class T, class... Ts>
struct alternative_index<T, std::variant<Ts...>> {
    static constexpr std::size_t value = [] {
        constexpr bool matches[] = {std::is_same_v<T, Ts>...};
        for (std::size_t i = 0; i < sizeof...(Ts); ++i) {
            if (matches[i]) return i;
        }
        return sizeof...(Ts);
    }();
    static_assert(value < sizeof...(Ts), "not an alternative of the variant");
};

// The debug form of an alternative: its name alone when it carries nothing, otherwise the name
// with the alternative's display text in parentheses. Only logs read it.
template <class Variant>
std::string debug_text(const Variant& kind, std::string_view name, const std::string& text) {
    const bool carries_nothing =
        std::visit([](const auto& v) { return std::is_empty_v<std::decay_t<decltype(v)>>; }, kind);
    std::string out(name);
    if (!carries_nothing) {
        out += '(';
        out += text;
        out += ')';
    }
    return out;
}

// One visitor made of several callables.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// The display text of the alternative held by `kind`, for an enumeration whose table gives each
// alternative's text (`text`, where "{}" stands for the carried value): `special` formats the
// alternatives it accepts; of the others, a wrapped failure or a carried text fills the table's
// text or, where the table has none, shows as itself; an index fills the table's text; an
// alternative that carries nothing shows the table's text.
template <class Variant, class Special>
std::string table_text(const Variant& kind, std::string_view text, const Special& special) {
    return std::visit(
        [&](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_invocable_v<const Special&, const T&>) {
                return special(v);
            } else if constexpr (std::is_base_of_v<WrappedError, T> ||
                                 std::is_base_of_v<TextVariant, T>) {
                return text.empty() ? v.text : fmt::format(fmt::runtime(text), v.text);
            } else if constexpr (std::is_base_of_v<AtIndex, T>) {
                return fmt::format(fmt::runtime(text), v.idx);
            } else {
                static_assert(std::is_empty_v<T>, "an alternative with values needs its own text");
                return std::string(text);
            }
        },
        kind);
}

// For `table_text` over an enumeration that formats no alternative of its own.
struct NoSpecialText {};

// The cause of a wrapping alternative: the wrapped failure's own cause.
template <class Variant>
std::optional<std::string> wrapped_cause(const Variant& kind) {
    return std::visit(
        [](const auto& v) -> std::optional<std::string> {
            if constexpr (std::is_base_of_v<WrappedError, std::decay_t<decltype(v)>>) {
                return v.cause;
            } else {
                return std::nullopt;
            }
        },
        kind);
}

}  // namespace detail
}  // namespace zorv_common
