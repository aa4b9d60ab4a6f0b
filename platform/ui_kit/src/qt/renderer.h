// Internal to the renderer: makes widgets from elements and updates them from the next tree.
#pragma once

#include <QWidget>
#include <memory>

#include "platform/ui_kit/src/qt/node.h"

namespace ui_kit::qt {

class Renderer {
public:
    explicit Renderer(Dispatch& dispatch) : dispatch_(dispatch) {}

    // Makes the widgets of `element` and its children under `parent`.
    std::unique_ptr<Node> create(Element element, QWidget* parent, const Inherited& inherited,
                                 Direction parent_direction);
    // Whether `node` can show `element` by updating its widgets rather than replacing them: the
    // same kind, the same input entity, the same scrolling.
    bool can_update(const Node& node, const Element& element) const;
    // Updates the node's widgets to show `element`; children are matched by id, then position.
    void update(Node& node, Element element, const Inherited& inherited,
                Direction parent_direction);
    // Detaches the node's subtree from its widgets (handlers, input bindings) before the
    // widgets go; the caller deletes the top widget.
    void release(Node& node);
    // Releases the node and deletes its widgets.
    void destroy(std::unique_ptr<Node> node);

private:
    void apply(Node& node, const Element& element, const Inherited& inherited);
    void reconcile_children(Node& node, std::vector<Element> children);
    void relayout(Node& node);
    Inherited inherited_for_children(const Node& node) const;

    Dispatch& dispatch_;
};

}  // namespace ui_kit::qt
