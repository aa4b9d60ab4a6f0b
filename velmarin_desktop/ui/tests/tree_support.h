// Looking into element trees: finding elements by id, their texts, and the rows a virtualised
// list would build.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui_kit/src/element.h"
#include "velmarin_desktop/ui/src/design.h"

namespace velmarin::test_support {

using ui_kit::Element;

inline ui_kit::Color tone(std::uint32_t rgb) {
    return ui_kit::Color(design::c(rgb));
}

inline void ids_of(const Element& e, std::string_view prefix, std::vector<std::string>& out) {
    if (e.id.starts_with(prefix)) out.push_back(e.id);
    for (const Element& c : e.children) ids_of(c, prefix, out);
}

// The ids under `root` that start with `prefix`, in tree order.
inline std::vector<std::string> ids(const Element& root, std::string_view prefix) {
    std::vector<std::string> out;
    ids_of(root, prefix, out);
    return out;
}

inline void texts_of(const Element& e, std::string& out) {
    if (!e.text.empty()) out += e.text + "\n";
    for (const Element& c : e.children) texts_of(c, out);
}

// Every text under `e`, one per line, in tree order.
inline std::string texts(const Element& e) {
    std::string out;
    texts_of(e, out);
    return out;
}

inline void ids_with_clicks(const Element& e, std::vector<std::string>& out) {
    if (e.on_click && !e.id.empty()) out.push_back(e.id);
    for (const Element& c : e.children) ids_with_clicks(c, out);
}

// The ids of the clickable elements under `root`, in tree order.
inline std::vector<std::string> clickable(const Element& root) {
    std::vector<std::string> out;
    ids_with_clicks(root, out);
    return out;
}

inline const Element& get(const Element& root, std::string_view id) {
    const Element* e = ui_kit::find(root, id);
    if (!e) throw std::runtime_error("no element " + std::string(id));
    return *e;
}

// Every row a virtualised list would build, in order.
inline std::vector<Element> list_rows(const Element& root, std::string_view id) {
    const Element& list = get(root, id);
    if (list.kind != ui_kit::Kind::List) throw std::runtime_error(std::string(id) + " is no list");
    std::vector<Element> out;
    for (std::size_t i = 0; i < list.row_count; ++i) out.push_back(list.row(i));
    return out;
}

}  // namespace velmarin::test_support
