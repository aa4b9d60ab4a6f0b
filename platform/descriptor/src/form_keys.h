// Walks over the keys of a descriptor's form in the order of its text, reading them or making a
// form of the same shape with each key replaced.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

#include "platform/descriptor/src/descriptor.h"

namespace descriptor {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

namespace detail {

// Applies `f` to every key of `node` (any fragment, const or not) in text order.
template <class Node, class F>
void visit_keys(Node& node, F& f) {
    using T = std::remove_const_t<Node>;
    if constexpr (std::is_same_v<T, Pk> || std::is_same_v<T, Pkh> || std::is_same_v<T, Wpkh> ||
                  std::is_same_v<T, Combo>) {
        f(node.key);
    } else if constexpr (std::is_same_v<T, Multi> || std::is_same_v<T, MultiA>) {
        for (auto& key : node.keys) f(key);
    } else if constexpr (std::is_same_v<T, Wsh>) {
        std::visit([&](auto& inner) { visit_keys(inner, f); }, node.script);
    } else if constexpr (std::is_same_v<T, Sh>) {
        std::visit([&](auto& inner) { visit_keys(inner, f); }, node.inner);
    } else if constexpr (std::is_same_v<T, Tr>) {
        f(node.internal_key);
        for (auto& leaf : node.tree) {
            std::visit([&](auto& script) { visit_keys(script, f); }, leaf.script);
        }
    } else {
        static_assert(std::is_same_v<T, Raw> || std::is_same_v<T, Addr>);
    }
}

}  // namespace detail

template <class F>
void for_each_key(const Form& form, F&& f) {
    std::visit([&](const auto& node) { detail::visit_keys(node, f); }, form);
}

// A copy of `form` with every key replaced by `f(key)`.
template <class F>
Form map_keys(const Form& form, F&& f) {
    Form out = form;
    std::visit(
        [&](auto& node) {
            auto replace = [&](Key& key) { key = f(std::as_const(key)); };
            detail::visit_keys(node, replace);
        },
        out);
    return out;
}

}  // namespace descriptor
