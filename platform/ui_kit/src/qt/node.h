// Internal to the renderer: the widget tree made from the last element tree, one node per
// element, kept so that the next tree updates these widgets instead of replacing them.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui_kit/src/element.h"

namespace ui_kit::qt {

class BoxWidget;

// Runs element handlers; the host uses it to know that a handler is running, so that a render
// asked for from inside a handler waits until the handler has returned.
class Dispatch {
public:
    virtual ~Dispatch() = default;
    virtual void run(const std::function<void()>& handler) = 0;
};

// The text style and hover source that an element inherits from its ancestors.
struct Inherited {
    TextStyle text;
    // The nearest ancestor with a hover text colour; its hover recolours this element's text.
    BoxWidget* hover_source = nullptr;
};

struct Node {
    // The element as last applied, without its children (they are the child nodes).
    Element props;
    // The widget in the parent's layout. A scrolling box has a scroll area here and the box
    // inside it in `box`.
    QWidget* widget = nullptr;
    BoxWidget* box = nullptr;
    Inherited inherited;
    std::vector<std::unique_ptr<Node>> children;
    // Layout of the children as last built, to rebuild it only when it changed.
    std::vector<std::uintptr_t> layout_signature;
    std::uint64_t scroll_moves_seen = 0;
    // Context of the node's signal connections to standard widgets; deleting it cuts them.
    std::unique_ptr<QObject> connections;
};

}  // namespace ui_kit::qt
