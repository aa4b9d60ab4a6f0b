/*
 * Keeps a widget tree in step with the element trees built by a view function and shows
 * short-lived notices above it. A render request passes through a zero-length timer to the view,
 * and apply then updates the existing nodes or builds new ones, moves focus into the top blocking
 * layer and puts the notices back on top. Element handlers run inside a depth count that holds
 * back renders until the outermost one has returned. The root widget is watched through a
 * QPointer, because a parent may delete it before the host goes.
 */
#include "platform/ui_kit/src/host.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/ui_kit/src/qt/leaf_widgets.h"
#include "platform/ui_kit/src/qt/renderer.h"
#include "platform/ui_kit/src/qt/style_sheet.h"
#include "platform/ui_kit/src/qt/virtual_list.h"
#include "platform/ui_kit/src/theme.h"

namespace ui_kit {
namespace {

constexpr int kNoticeMillis = 4000;
constexpr int kNoticeMargin = 16;

// The rendered tree sits in this widget's layout, while the notice stack is a plain child outside
// it, so the stack must be placed by hand whenever the size, the tree or the notices change.
class RootWidget : public QWidget {
public:
    RootWidget(Host::Impl& impl, QWidget* parent);
    void place_notices();
    QWidget* notices() const { return notices_; }

protected:
    bool focusNextPrevChild(bool next) override;
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        place_notices();
    }

private:
    // The Impl must outlive this widget; ~Host keeps to that by deleting the widget before impl_
    // is destroyed.
    Host::Impl& impl_;
    QWidget* notices_;
};

class NoticeWidget : public QWidget {
public:
    NoticeWidget(NoticeKind kind, const std::string& message, QWidget* parent) : QWidget(parent) {
        const ThemeConfig& t = theme();
        const char* icon = "info";
        Color tone = t.color("info.background");
        const char* kind_name = "info";
        switch (kind) {
            case NoticeKind::Info:
                break;
            case NoticeKind::Success:
                icon = "circle-check";
                tone = t.color("success.background");
                kind_name = "success";
                break;
            case NoticeKind::Warning:
                icon = "triangle-alert";
                tone = t.color("warning.background");
                kind_name = "warning";
                break;
            case NoticeKind::Error:
                icon = "circle-x";
                tone = t.color("danger.background");
                kind_name = "error";
                break;
        }
        setObjectName("notice");
        setProperty("kind", QString::fromLatin1(kind_name));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(14, 10, 14, 10);
        layout->setSpacing(10);
        auto* glyph = new qt::IconWidget(this);
        glyph->configure(icon, 16, qt::Tint{qt::to_qcolor(tone), {}});
        auto* label = new qt::TextWidget(this);
        label->setObjectName("notice-text");
        label->configure(QString::fromStdString(message), qt::make_font(TextStyle{}, t),
                         qt::Tint{qt::to_qcolor(t.color("popover.foreground")), {}}, true, false,
                         Qt::AlignLeft);
        label->setMaximumWidth(420);
        layout->addWidget(glyph, 0, Qt::AlignVCenter);
        layout->addWidget(label, 1);
    }

protected:
    // The theme is read again at each paint, whereas the constructor passes the glyph and text
    // colours on once.
    void paintEvent(QPaintEvent*) override {
        const ThemeConfig& t = theme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(qt::to_qcolor(t.color("border")), 1));
        p.setBrush(qt::to_qcolor(t.color("popover.background")));
        // A one-pixel pen is centred on its path, so the half-pixel inset keeps the whole stroke
        // inside: a 100 by 40 widget gets a path from (0.5, 0.5) to (99.5, 39.5).
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), t.radius, t.radius);
    }
};

}  // namespace

struct Host::Impl : qt::Dispatch {
    // Becomes null when a parent deletes the widget; the methods test it before they touch the
    // widget.
    QPointer<RootWidget> root;
    qt::Renderer renderer{*this};
    std::unique_ptr<qt::Node> tree;
    std::function<Element()> view;
    bool pending = false;
    int in_handler = 0;
    bool render_after_handler = false;
    std::size_t renders = 0;
    // Set anew by each apply, and cleared by Qt if the widget dies in between.
    QPointer<QWidget> top_modal;

    // Handlers can nest, hence a count and not a flag: an inner handler returning takes it from 2
    // to 1 and the render still waits. The held render is scheduled, not run here, so the code
    // that called the handler can unwind first.
    void run(const std::function<void()>& handler) override {
        ++in_handler;
        handler();
        --in_handler;
        if (in_handler == 0 && render_after_handler) {
            render_after_handler = false;
            schedule();
        }
    }

    void schedule() {
        if (pending || !root) return;
        pending = true;
        // With the root as context object, Qt drops the timer when the root is deleted, so the
        // lambda can't run on a destroyed Impl.
        QTimer::singleShot(0, root.data(), [this] {
            // Cleared before rendering, so a request made while the view runs schedules another
            // render.
            pending = false;
            render_now();
        });
    }

    void render_now() {
        // Rendering now could delete the very widget whose handler is still running.
        if (in_handler > 0) {
            render_after_handler = true;
            return;
        }
        if (view) apply(view());
    }

    void apply(Element element) {
        if (!root) return;
        const qt::Inherited inherited;
        if (tree && renderer.can_update(*tree, element)) {
            renderer.update(*tree, std::move(element), inherited, Direction::Column);
        } else {
            if (tree) renderer.destroy(std::move(tree));
            tree = renderer.create(std::move(element), root.data(), inherited, Direction::Column);
            static_cast<QVBoxLayout*>(root->layout())->addWidget(tree->widget, 1);
        }
        ++renders;
        // Both steps need the finished tree: it may have gained or lost a blocking layer, and a
        // newly made widget would lie above the notices until they are raised.
        trap_focus();
        root->place_notices();
    }

    // Visits parents before children and lets later matches overwrite earlier ones, so a blocking
    // layer nested in another, or following it as a sibling, wins.
    static void last_modal(const qt::Node& node, QWidget*& found) {
        if (node.props.style.absolute && node.props.style.blocks_mouse) found = node.widget;
        for (const auto& child : node.children) last_modal(*child, found);
    }

    // Keeps keyboard focus inside the top blocking layer: nothing beneath it can be reached.
    void trap_focus() {
        QWidget* modal = nullptr;
        if (tree) last_modal(*tree, modal);
        top_modal = modal;
        if (!modal) return;
        QWidget* focus = QApplication::focusWidget();
        const bool inside = focus && (focus == modal || modal->isAncestorOf(focus));
        // Focus held by a widget outside this root is left where it is.
        if (!inside && (!focus || root->isAncestorOf(focus) || focus == root)) {
            modal->setFocus(Qt::OtherFocusReason);
        }
    }

    // False means there is no blocking layer and Qt's normal order applies. With a layer the
    // result is true even if nothing in it can take focus, so Tab can't leave it.
    bool focus_next(bool next) {
        QWidget* modal = top_modal;
        if (!modal) return false;
        QWidget* start = QApplication::focusWidget();
        if (!start || !(start == modal || modal->isAncestorOf(start))) start = modal;
        QWidget* w = start;
        // The focus chain is a ring over the whole window; walk it once, skipping what lies
        // outside the layer.
        for (int guard = 0; guard < 100000; ++guard) {
            w = next ? w->nextInFocusChain() : w->previousInFocusChain();
            if (!w || w == start) break;
            // The layer itself is no stop, since isAncestorOf is false for the widget itself.
            // Widgets that take focus by click alone lack the TabFocus bit and are skipped.
            if (modal->isAncestorOf(w) && w->isVisibleTo(modal) && w->isEnabled() &&
                (w->focusPolicy() & Qt::TabFocus)) {
                w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
        }
        return true;
    }
};

namespace {

RootWidget::RootWidget(Host::Impl& impl, QWidget* parent) : QWidget(parent), impl_(impl) {
    setObjectName("ui-root");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    notices_ = new QWidget(this);
    notices_->setObjectName("notices");
    notices_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* stack = new QVBoxLayout(notices_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->setSizeConstraint(QLayout::SetFixedSize);
}

// Qt passes a Tab move from the focused widget up through its parents, so moves begun deep in the
// tree arrive here.
bool RootWidget::focusNextPrevChild(bool next) {
    if (impl_.focus_next(next)) return true;
    return QWidget::focusNextPrevChild(next);
}

// Centres the stack near the top edge: a 300-wide stack in an 800-wide root starts at x = 250. An
// empty stack is hidden.
void RootWidget::place_notices() {
    notices_->adjustSize();
    const QSize size = notices_->sizeHint();
    notices_->setGeometry((width() - size.width()) / 2, kNoticeMargin, size.width(), size.height());
    notices_->setVisible(notices_->layout()->count() > 0);
    notices_->raise();
}

}  // namespace

Host::Host(QWidget* parent) : impl_(std::make_unique<Impl>()) {
    impl_->root = new RootWidget(*impl_, parent);
}

Host::~Host() {
    // Handlers and bindings are cut while the widgets still exist; then the widgets go (their
    // inputs unbind from the entities), then the nodes.
    // When the window already deleted the widget, the nodes only point at freed widgets and
    // are dropped untouched.
    if (impl_->root) {
        if (impl_->tree) impl_->renderer.release(*impl_->tree);
        delete impl_->root.data();
    }
    impl_->tree.reset();
}

QWidget* Host::widget() const {
    return impl_->root.data();
}

void Host::set_view(std::function<Element()> view) {
    impl_->view = std::move(view);
}

void Host::request_render() {
    impl_->schedule();
}

void Host::render_now() {
    impl_->render_now();
}

void Host::apply(Element tree) {
    impl_->apply(std::move(tree));
}

std::size_t Host::renders() const {
    return impl_->renders;
}

void Host::push_notice(NoticeKind kind, std::string message) {
    auto* root = static_cast<RootWidget*>(impl_->root.data());
    if (!root) return;
    QWidget* stack = root->notices();
    auto* notice = new NoticeWidget(kind, message, stack);
    stack->layout()->addWidget(notice);
    notice->show();
    // The notice is the timer's context and a descendant of the root, so whenever this runs the
    // captured root still exists.
    QTimer::singleShot(kNoticeMillis, notice, [notice, root] {
        notice->deleteLater();
        // deleteLater acts only back in the event loop; placing the stack a turn later lets its
        // size and count leave the old notice out.
        QTimer::singleShot(0, root, [root] { root->place_notices(); });
    });
    root->place_notices();
}

// Searches depth first and returns the first count that isn't zero; a matching list with no live
// rows doesn't end the search among its siblings.
std::size_t Host::live_rows(const std::string& list_id) const {
    std::function<std::size_t(const qt::Node&)> search = [&](const qt::Node& node) -> std::size_t {
        if (node.props.kind == Kind::List && node.props.id == list_id) {
            return static_cast<qt::VirtualList*>(node.widget)->live_rows();
        }
        for (const auto& child : node.children) {
            if (std::size_t n = search(*child)) return n;
        }
        return 0;
    };
    return impl_->tree ? search(*impl_->tree) : 0;
}

}  // namespace ui_kit
