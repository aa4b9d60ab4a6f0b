/*
 * Paints boxes, turns mouse events into clicks and hover changes, and arranges children. Style and
 * handlers are read from the node when they are needed, so a box without a node paints nothing and
 * lets the mouse pass. Hover flows downwards: a change refreshes the tinted widgets inside the box
 * and shows or hides those marked with its group, while sync_reveal gives one widget the state its
 * group has now. For scrolling content, ScrollBox does the painting through the same paint_box and
 * reports a size that follows the content. FlowLayout measures and places with one shared pass.
 */
#include "platform/ui_kit/src/qt/box_widget.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <algorithm>

#include "platform/ui_kit/src/qt/style_sheet.h"

namespace ui_kit::qt {

BoxWidget::BoxWidget(Dispatch& dispatch, QWidget* parent) : QWidget(parent), dispatch_(dispatch) {}

bool BoxWidget::takes_mouse() const {
    if (!node_) return false;
    return node_->props.style.blocks_mouse || static_cast<bool>(node_->props.on_click);
}

bool BoxWidget::restyle() {
    if (!node_) return false;
    const Style& s = node_->props.style;
    if (s.cursor == Cursor::Pointer) {
        // WA_SetCursor tells a cursor set on this widget from one inherited from a parent;
        // cursor() alone reports both.
        if (!testAttribute(Qt::WA_SetCursor) || cursor().shape() != Qt::PointingHandCursor) {
            setCursor(Qt::PointingHandCursor);
        }
    } else if (testAttribute(Qt::WA_SetCursor)) {
        unsetCursor();
    }
    // A layer that only shows things (scrollbars over a list) must not swallow the clicks
    // meant for what lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents, s.absolute && !takes_mouse());
    setFocusPolicy(s.blocks_mouse ? Qt::ClickFocus : Qt::NoFocus);
    // An update can take away the hover style and group while the pointer is still inside, so the
    // state is cleared without waiting for a leave event.
    if (!tracks_hover() && hovered_) set_hovered(false);
    // The settings above are applied even when the style is equal, because the click handler they
    // depend on is not part of it.
    if (painted_ == s) return false;
    painted_ = s;
    update();
    return true;
}

bool BoxWidget::tracks_hover() const {
    return node_ && (node_->props.style.hover || !node_->props.hover_group.empty());
}

std::optional<QColor> BoxWidget::hover_text() const {
    if (!node_ || !hovered_ || !node_->props.style.hover) return std::nullopt;
    if (const auto& c = node_->props.style.hover->text_color) return to_qcolor(*c);
    return std::nullopt;
}

// The new state is stored before the children are told, since hover_text answers from it.
void BoxWidget::set_hovered(bool hovered) {
    if (hovered_ == hovered) return;
    hovered_ = hovered;
    update();
    if (node_ && node_->props.style.hover && node_->props.style.hover->text_color) {
        for (QWidget* w : findChildren<QWidget*>()) {
            // Tinted is not a QObject, so the cast has to be a dynamic_cast.
            if (auto* tinted = dynamic_cast<Tinted*>(w)) tinted->refresh_tint();
        }
    }
    if (node_ && !node_->props.hover_group.empty()) {
        const QString group = QString::fromStdString(node_->props.hover_group);
        for (QWidget* w : findChildren<QWidget*>()) {
            if (w->property(kRevealedBy).toString() == group) w->setVisible(hovered_);
        }
    }
}

// Boxes tell their group only about changes of hover, so a widget that joins between two changes
// gets its present visibility worked out here.
void sync_reveal(QWidget* w, const std::string& group) {
    QSizePolicy policy = w->sizePolicy();
    if (group.empty()) {
        // Without the property the widget was in no group, and a widget hidden for another reason
        // must stay hidden.
        if (!w->property(kRevealedBy).isValid()) return;
        w->setProperty(kRevealedBy, QVariant());
        policy.setRetainSizeWhenHidden(false);
        w->setSizePolicy(policy);
        w->show();
        return;
    }
    w->setProperty(kRevealedBy, QString::fromStdString(group));
    policy.setRetainSizeWhenHidden(true);
    w->setSizePolicy(policy);
    bool shown = false;
    // The nearest box of the group decides, even if one further out is hovered too. With no such
    // box the widget stays hidden.
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        auto* box = dynamic_cast<BoxWidget*>(p);
        if (box && box->node() && box->node()->props.hover_group == group) {
            shown = box->hovered();
            break;
        }
    }
    w->setVisible(shown);
}

void paint_box(QPainter& p, const QRectF& r, const Style& s, bool hovered) {
    std::optional<Color> bg = s.background;
    std::optional<Color> border_color = s.border_color;
    // Each hover value replaces only its own counterpart; one that is unset keeps the normal look.
    if (hovered && s.hover) {
        if (s.hover->background) bg = s.hover->background;
        if (s.hover->border_color) border_color = s.hover->border_color;
    }
    const bool has_border = !s.border.empty() && border_color && border_color->a != 0;
    if ((!bg || bg->a == 0) && !has_border) return;

    p.setRenderHint(QPainter::Antialiasing);
    // Capped at half the shorter side: a radius of 999 on an 80 by 24 box becomes 12, a pill
    // shape.
    const qreal radius = std::min<qreal>(s.radius, std::min(r.width(), r.height()) / 2);
    const bool uniform = s.border.top == s.border.right && s.border.top == s.border.bottom &&
                         s.border.top == s.border.left;
    if (has_border && uniform) {
        const qreal w = s.border.top;
        // A pen is centred on its path, so the path moves in by half the border. A border of 2
        // puts it 1 inside the edge, and the stroke covers 0 to 2. The radius shrinks by the same
        // half to keep the outer curve.
        const QRectF inner = r.adjusted(w / 2, w / 2, -w / 2, -w / 2);
        const qreal inner_radius = std::max<qreal>(0, radius - w / 2);
        p.setPen(QPen(to_qcolor(*border_color), w));
        p.setBrush(bg ? QBrush(to_qcolor(*bg)) : QBrush(Qt::NoBrush));
        p.drawRoundedRect(inner, inner_radius, inner_radius);
        return;
    }
    if (bg && bg->a != 0) {
        QPainterPath path;
        path.addRoundedRect(r, radius, radius);
        p.fillPath(path, to_qcolor(*bg));
    }
    if (has_border) {
        const QColor c = to_qcolor(*border_color);
        // Uneven borders are straight strips, kept crisp without smoothing. They are measured from
        // 0,0, where the rect() that both callers pass begins.
        p.setRenderHint(QPainter::Antialiasing, false);
        if (s.border.top > 0) p.fillRect(QRectF(0, 0, r.width(), s.border.top), c);
        if (s.border.bottom > 0) {
            p.fillRect(QRectF(0, r.height() - s.border.bottom, r.width(), s.border.bottom), c);
        }
        if (s.border.left > 0) p.fillRect(QRectF(0, 0, s.border.left, r.height()), c);
        if (s.border.right > 0) {
            p.fillRect(QRectF(r.width() - s.border.right, 0, s.border.right, r.height()), c);
        }
    }
}

void BoxWidget::paintEvent(QPaintEvent*) {
    // Inside a scroll box the box's look is painted by the scroll box, which does not move.
    if (!node_ || node_->widget != this) return;
    QPainter p(this);
    paint_box(p, rect(), node_->props.style, hovered_);
}

void BoxWidget::enterEvent(QEnterEvent* event) {
    if (tracks_hover() && isEnabled()) set_hovered(true);
    QWidget::enterEvent(event);
}

void BoxWidget::leaveEvent(QEvent* event) {
    set_hovered(false);
    QWidget::leaveEvent(event);
}

void BoxWidget::mousePressEvent(QMouseEvent* event) {
    // An ignored mouse event goes on to the parent widget. An accepted one stops here whatever the
    // button, but only the left one arms a click.
    if (!takes_mouse()) return event->ignore();
    if (event->button() == Qt::LeftButton) pressed_ = true;
    event->accept();
}

// A click needs a left press that began on this box and a release inside it, so dragging out
// before letting go cancels it.
void BoxWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (!takes_mouse()) return event->ignore();
    event->accept();
    const bool was_pressed = pressed_;
    pressed_ = false;
    if (was_pressed && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint()) && node_ && node_->props.on_click &&
        isEnabled()) {
        // Copied first, since running it may lead to an update that replaces the props holding it.
        const Handler handler = node_->props.on_click;
        dispatch_.run(handler);
    }
}

// Qt sends this in place of the second press. As pressed_ stays false, the release that follows
// runs nothing, and a double click calls the handler once.
void BoxWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!takes_mouse()) return event->ignore();
    event->accept();
}

void BoxWidget::mouseMoveEvent(QMouseEvent* event) {
    if (!takes_mouse()) return event->ignore();
    event->accept();
}

void BoxWidget::wheelEvent(QWheelEvent* event) {
    // Unlike the clicks, the wheel passes through a box that merely has a click handler, so a
    // clickable row does not stop its list from scrolling.
    if (!node_ || !node_->props.style.blocks_mouse) return event->ignore();
    event->accept();
}

void BoxWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place_children();
}

namespace {

// Rounds down and never goes below zero: 50 percent of 333 is 166.
int percent_of(float pct, int whole) {
    return std::max(0, static_cast<int>(whole * pct / 100.0f));
}

// Handles percentage limits only, as they depend on the parent's present inner size and must be
// worked out again on each resize.
void limit(QWidget* w, const Style& s, QSize inner) {
    if (s.max_width && s.max_width->percent) {
        const int max = percent_of(s.max_width->value, inner.width());
        if (s.width && !s.width->percent) {
            // A lower maximum alone would leave the minimum of a fixed width standing, so both are
            // set together. Width 400 with a 50 percent maximum gives 300 in a parent of 600, and
            // 400 again in one of 1000, because it starts from the style's value each time.
            w->setFixedWidth(std::min(max, static_cast<int>(s.width->value)));
        } else {
            w->setMaximumWidth(max);
        }
    }
    if (s.max_height && s.max_height->percent) {
        const int max = percent_of(s.max_height->value, inner.height());
        if (s.height && !s.height->percent) {
            w->setFixedHeight(std::min(max, static_cast<int>(s.height->value)));
        } else {
            w->setMaximumHeight(max);
        }
    }
    if (s.min_width && s.min_width->percent) {
        w->setMinimumWidth(percent_of(s.min_width->value, inner.width()));
    }
    if (s.min_height && s.min_height->percent) {
        w->setMinimumHeight(percent_of(s.min_height->value, inner.height()));
    }
}

}  // namespace

void BoxWidget::place_children() {
    if (!node_) return;
    const QMargins m = layout() ? layout()->contentsMargins() : QMargins();
    // Percentages count from the area inside the margins, while absolute children cover the whole
    // box, margins included.
    const QSize inner = rect().marginsRemoved(m).size();
    std::vector<QWidget*> layers;
    for (const auto& child : node_->children) {
        if (!child->widget) continue;
        limit(child->widget, child->props.style, inner);
        if (child->props.style.absolute) {
            child->widget->setGeometry(rect());
            layers.push_back(child->widget);
        }
    }
    // The covering children lie above the others, in their order. Raising a layer that is
    // already in place still repaints everything beneath it, so they are raised only when out
    // of order.
    std::vector<QWidget*> top;
    for (QObject* o : children()) {
        if (o->isWidgetType()) top.push_back(static_cast<QWidget*>(o));
    }
    // children() lists widgets in stacking order, topmost last, so the layers are in place when
    // they form its tail: a, b, L1, L2 for layers L1, L2. The size check keeps the subtraction
    // from reaching before the start.
    if (top.size() >= layers.size() &&
        std::equal(layers.begin(), layers.end(), top.end() - static_cast<long>(layers.size()))) {
        return;
    }
    for (QWidget* layer : layers) layer->raise();
}

QSize ScrollBox::sizeHint() const {
    const int f = 2 * frameWidth();
    const QMargins m = viewportMargins();
    const QSize size(f + m.left() + m.right(), f + m.top() + m.bottom());
    QWidget* w = widget();
    if (!w) return size;
    QSize content = w->sizeHint();
    // Wrapped text is as tall as the width it gets; a box of fixed width knows that width.
    // While the bar shows, the content is laid out beside it and asks for the height of that
    // narrower width: the box grows until the bar is not needed, where asking for the wider
    // width's height would keep it one line short with its bar on for good.
    if (w->hasHeightForWidth() && minimumWidth() == maximumWidth()) {
        // With a fixed width of 300 and a border of 1 on each side the content gets 298. If the
        // bar takes 10 of the viewport, the height is asked for 288.
        int inner = maximumWidth() - size.width();
        if (verticalScrollBar()->isVisibleTo(this)) {
            inner -= maximumViewportSize().width() - viewport()->width();
        }
        content.setHeight(w->heightForWidth(inner));
    }
    return size + content;
}

bool ScrollBox::event(QEvent* event) {
    if (event->type() == QEvent::Paint && node_) {
        QPainter p(this);
        // The viewport and the content receive paint events of their own, so returning here
        // replaces only the area's own frame drawing.
        paint_box(p, rect(), node_->props.style, false);
        return true;
    }
    return QScrollArea::event(event);
}

ScrollBox::ScrollBox(QWidget* parent) : QScrollArea(parent) {
    // QScrollArea already filters the events of its content widget, but the bar has to be added by
    // hand.
    verticalScrollBar()->installEventFilter(this);
}

bool ScrollBox::eventFilter(QObject* watched, QEvent* event) {
    // Content posts a LayoutRequest when its size needs change; updateGeometry makes the parent
    // layout ask for sizeHint again.
    if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
    // The size asked for depends on whether the bar takes a part of the width.
    if (watched == verticalScrollBar() &&
        (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        updateGeometry();
    }
    return QScrollArea::eventFilter(watched, event);
}

QSize ScrollBox::minimumSizeHint() const {
    // Zero on an axis that scrolls lets the box shrink there.
    QSize size(0, 0);
    // A box that scrolls on one axis only still needs its content's extent on the other.
    if (QWidget* w = widget()) {
        if (horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) {
            size.setWidth(w->minimumSizeHint().width());
        }
        if (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) {
            size.setHeight(w->minimumSizeHint().height());
        }
    }
    return size;
}

// A QLayout subclass owns its items and must delete them itself; the widgets they refer to are not
// deleted with them.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    // Qt walks a layout until it gets null, so an index past the end is a normal call.
    if (index < 0 || index >= count()) return nullptr;
    return items_[static_cast<std::size_t>(index)];
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

QSize FlowLayout::sizeHint() const {
    // One line with everything, the natural size of a row that does not need to wrap.
    int width = 0;
    int height = 0;
    for (QLayoutItem* item : items_) {
        // A hidden widget counts as empty and takes neither room nor gap, unless it keeps its size
        // while hidden, as sync_reveal asks for.
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        width += hint.width() + (width > 0 ? gap_ : 0);
        height = std::max(height, hint.height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

// Every item can have a line to itself, so the widest one sets the minimum width.
QSize FlowLayout::minimumSize() const {
    QSize size;
    for (QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

// Without `apply` this only measures, which is how heightForWidth gets its answer. Items 40, 50
// and 30 wide and 20 high, with gap 8 in a width of 100: the second ends at 98 and fits, the third
// would start at 106 and wraps to y 28, giving a height of 48 without margins.
int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    int x = area.x();
    int y = area.y();
    int line_height = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        // QRect::right() is one less than the true edge, hence the 1. The first item of a line
        // never wraps, so one that is too wide leaves no blank line before it.
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            x = area.x();
            y += line_height + gap_;
            line_height = 0;
        }
        if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + gap_;
        line_height = std::max(line_height, hint.height());
    }
    // The distance from rect.y() already holds the top margin; only the bottom one is missing.
    return y + line_height - rect.y() + m.bottom();
}

}  // namespace ui_kit::qt
