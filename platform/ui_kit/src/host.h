// The root of a rendered element tree: a widget that shows the tree it was given and updates
// its widgets from each new tree, so that what the user typed, the caret, the focus, the hover
// and the scroll positions survive updates. Only the UI shell includes this header; the toolkit
// stays out of it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui_kit/src/element.h"

class QWidget;

namespace ui_kit {

enum class NoticeKind : std::uint8_t { Info, Success, Warning, Error };

class Host {
public:
    // The host's widget is made at once, as a child of `parent` when one is given.
    explicit Host(QWidget* parent = nullptr);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // The widget that shows the tree; put it in a window or show it as one.
    QWidget* widget() const;

    // The function that builds the tree; it is called once per render.
    void set_view(std::function<Element()> view);
    // Asks for a render; any number of requests before the event loop runs again make one.
    void request_render();
    // Renders at once (the first frame, tests). Asked for from inside an element's handler, it
    // waits until the handler has returned.
    void render_now();
    // Shows `tree` at once, updating the widgets made from the previous tree.
    void apply(Element tree);
    // How many trees were applied so far.
    std::size_t renders() const;

    // Shows an in-window notification over the tree for a few seconds. Its widget is named
    // "notice" and carries the kind in the property "kind".
    void push_notice(NoticeKind kind, std::string message);

    // Rows of the virtualised list named `list_id` that exist as widgets now; 0 when there is
    // no such list.
    std::size_t live_rows(const std::string& list_id) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace ui_kit
