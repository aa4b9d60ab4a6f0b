/*
 * Builds the nodes of the element tree and searches it by id. Each constructor starts from a
 * default Element, sets its kind and the members that kind needs, and leaves the rest to the
 * chained setters. Nothing is drawn, and callbacks are stored without being called.
 */
#include "platform/ui_kit/src/element.h"

namespace ui_kit {

std::string element_id(std::string_view name, std::size_t index) {
    std::string id(name);
    id += '-';
    id += std::to_string(index);
    return id;
}

Element box() {
    return Element{};
}

Element row() {
    Element e;
    e.style.direction = Direction::Row;
    return e;
}

// The same as box(), since a default style already lays children out in a column.
Element column() {
    return Element{};
}

Element text(std::string content) {
    Element e;
    e.kind = Kind::Text;
    e.text = std::move(content);
    return e;
}

Element icon(std::string name, float size) {
    Element e;
    e.kind = Kind::Icon;
    e.icon = std::move(name);
    e.icon_size = size;
    return e;
}

Element image(std::shared_ptr<const Image> img, float width, float height) {
    Element e;
    e.kind = Kind::Image;
    e.image = std::move(img);
    // The size comes from the arguments, not from the image, so the picture's own proportions are
    // not consulted here.
    e.style.width = px(width);
    e.style.height = px(height);
    return e;
}

Element button(std::string id, std::string label) {
    Element e;
    e.kind = Kind::Button;
    e.id = std::move(id);
    e.text = std::move(label);
    return e;
}

// Sets no id; a caller that wants to find the input later adds one with with_id.
Element text_input(std::shared_ptr<TextInput> input) {
    Element e;
    e.kind = Kind::Input;
    e.input = std::move(input);
    return e;
}

Element select(std::string id, std::vector<std::string> options,
               std::optional<std::size_t> selected) {
    Element e;
    e.kind = Kind::Select;
    e.id = std::move(id);
    e.options = std::move(options);
    // Kept as given, without a check against the number of options.
    e.selected = selected;
    return e;
}

Element checkbox(std::string id, std::string label, bool checked) {
    Element e;
    e.kind = Kind::Checkbox;
    e.id = std::move(id);
    e.text = std::move(label);
    e.checked = checked;
    return e;
}

Element radio_group(std::string id, std::vector<std::string> labels,
                    std::optional<std::size_t> selected) {
    Element e;
    e.kind = Kind::RadioGroup;
    e.id = std::move(id);
    e.options = std::move(labels);
    e.selected = selected;
    return e;
}

Element spinner(float size) {
    Element e;
    e.kind = Kind::Spinner;
    // A spinner has no size member of its own and uses the icon's.
    e.icon_size = size;
    return e;
}

Element list(std::string id, std::size_t count, float row_height, RowFn row_fn,
             std::shared_ptr<ScrollState> scroll) {
    Element e;
    e.kind = Kind::List;
    e.id = std::move(id);
    e.row_count = count;
    e.row_height = row_height;
    // Only stored: rows are not built here and never become children, which is why find does not
    // see them.
    e.row = std::move(row_fn);
    // Passing the same scroll state to scrollbar() ties that bar to this list.
    e.scroll = std::move(scroll);
    return e;
}

Element canvas(float width, float height, PaintFn paint) {
    Element e;
    e.kind = Kind::Canvas;
    // Fixes the size in pixels; a canvas meant to grow, like the candlestick chart, is put
    // together without this function.
    e.style.width = px(width);
    e.style.height = px(height);
    e.paint = std::move(paint);
    return e;
}

Element scrollbar(std::string id, std::shared_ptr<ScrollState> scroll) {
    Element e;
    e.kind = Kind::Scrollbar;
    e.id = std::move(id);
    e.scroll = std::move(scroll);
    return e;
}

// Checks a node before its children and finishes one child's whole subtree before the next, so
// with duplicate ids the first in that order wins. The result points into the tree and may dangle
// once a children vector on its path changes.
const Element* find(const Element& root, std::string_view id) {
    if (root.id == id) return &root;
    for (const auto& child : root.children) {
        if (const Element* hit = find(child, id)) return hit;
    }
    return nullptr;
}

Element* find(Element& root, std::string_view id) {
    // The cast to const picks the other overload; without it this function would call itself
    // without end. Taking const off the result is sound because the root came in as non-const.
    return const_cast<Element*>(find(static_cast<const Element&>(root), id));
}

}  // namespace ui_kit
