/*
 * Turns trees of elements into Qt widgets and keeps the two in step from frame to frame. A new
 * element gets a node and a widget; on later frames children are matched to the old nodes, so that
 * a matching widget is updated in place and the rest are created or destroyed. Once a box's
 * children are settled its layout is rebuilt, but only if a signature of the layout inputs has
 * changed. Text style and hover source pass down the tree. Many widgets hold bare pointers to
 * their nodes, which must be cut before a node is freed.
 */
#include "platform/ui_kit/src/qt/renderer.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QScrollBar>
#include <bit>
#include <string>
#include <unordered_map>

#include "platform/base/src/assert.h"
#include "platform/ui_kit/src/qt/box_widget.h"
#include "platform/ui_kit/src/qt/leaf_widgets.h"
#include "platform/ui_kit/src/qt/style_sheet.h"
#include "platform/ui_kit/src/qt/virtual_list.h"
#include "platform/ui_kit/src/theme.h"

namespace ui_kit::qt {
namespace {

bool scrolls(const Element& e) {
    return e.kind == Kind::Box &&
           (e.style.overflow_x == Overflow::Scroll || e.style.overflow_y == Overflow::Scroll);
}

// Field by field, the inner style wins where it sets a value; a size set outside and a colour set
// inside both survive.
TextStyle merge(const TextStyle& outer, const TextStyle& inner) {
    TextStyle out = outer;
    if (inner.color) out.color = inner.color;
    if (inner.size) out.size = inner.size;
    if (inner.weight) out.weight = inner.weight;
    if (inner.family) out.family = inner.family;
    return out;
}

// An element with its own text colour gets no hover source, so an ancestor's hover colour cannot
// override the colour it asked for.
Tint tint_of(const Element& e, const Inherited& inherited) {
    const TextStyle text = merge(inherited.text, e.style.text);
    Tint tint;
    tint.base = to_qcolor(text.color.value_or(theme().color("foreground")));
    if (!e.style.text.color) tint.hover_source = inherited.hover_source;
    return tint;
}

Qt::Alignment text_alignment(TextAlign a) {
    switch (a) {
        case TextAlign::Start:
            return Qt::AlignLeft;
        case TextAlign::Center:
            return Qt::AlignHCenter;
        case TextAlign::End:
            return Qt::AlignRight;
    }
    return Qt::AlignLeft;
}

// Adding half before truncating rounds lengths to the nearest pixel: 12.4 gives 12 and 12.5 gives
// 13.
int px_of(float v) {
    return static_cast<int>(v + 0.5f);
}

// Pixel limits of the element itself; percentages are applied by the parent once it knows its
// size.
void apply_sizes(QWidget* w, const Element& e) {
    const Style& s = e.style;
    const bool fixed_by_kind = e.kind == Kind::Icon || e.kind == Kind::Spinner;
    // Icons and spinners are sized by icon_size, which apply hands to their configure, so width
    // and height styles have no effect on them.
    if (fixed_by_kind) return;
    // For a button only the limits the style sets are written; the others stay as the widget has
    // them.
    const bool only_when_set = e.kind == Kind::Button;
    auto pixels = [](const std::optional<Length>& l) -> std::optional<int> {
        if (!l || l->percent) return std::nullopt;
        return px_of(l->value);
    };
    std::optional<int> min_w = pixels(s.min_width), max_w = pixels(s.max_width);
    std::optional<int> min_h = pixels(s.min_height), max_h = pixels(s.max_height);
    // An exact width replaces both limits, so width 200 with a maximum of 100 still gives 200.
    // Height works the same way.
    if (auto w_px = pixels(s.width)) min_w = max_w = w_px;
    if (auto h_px = pixels(s.height)) min_h = max_h = h_px;
    if (only_when_set) {
        if (min_w) w->setMinimumWidth(*min_w);
        if (max_w) w->setMaximumWidth(*max_w);
        if (min_h) w->setMinimumHeight(*min_h);
        if (max_h) w->setMaximumHeight(*max_h);
        return;
    }
    // Limits that are not set are written back to Qt's defaults, because a reused widget may still
    // carry those of its previous element.
    w->setMinimumSize(min_w.value_or(0), min_h.value_or(0));
    w->setMaximumSize(max_w.value_or(QWIDGETSIZE_MAX), max_h.value_or(QWIDGETSIZE_MAX));
}

// An empty alignment makes a box layout stretch the widget over the whole cross size. There is no
// true baseline alignment: Baseline becomes the bottom edge in a row and the left edge in a
// column.
Qt::Alignment cross_alignment(Direction dir, Align a) {
    if (dir == Direction::Row) {
        switch (a) {
            case Align::Stretch:
                return {};
            case Align::Start:
                return Qt::AlignTop;
            case Align::Center:
                return Qt::AlignVCenter;
            case Align::End:
            case Align::Baseline:
                return Qt::AlignBottom;
        }
    } else {
        switch (a) {
            case Align::Stretch:
                return {};
            case Align::Start:
            case Align::Baseline:
                return Qt::AlignLeft;
            case Align::Center:
                return Qt::AlignHCenter;
            case Align::End:
                return Qt::AlignRight;
        }
    }
    return {};
}

bool is_fixed_length(const std::optional<Length>& l) {
    return l && !l->percent;
}
bool is_full(const std::optional<Length>& l) {
    return l && l->percent && l->value >= 100;
}

// Flex sizing of one child expressed as the toolkit's size policy.
QSizePolicy::Policy main_policy(const Style& s, bool row) {
    const auto& size = row ? s.width : s.height;
    const auto& min = row ? s.min_width : s.min_height;
    // The order of the tests matters: a pixel size wins over grow, and grow or a full percentage
    // wins over the shrink setting.
    if (is_fixed_length(size)) return QSizePolicy::Fixed;
    if (s.grow > 0 || is_full(size)) {
        // A minimum of exactly zero means the child may shrink below its content. Ignored drops
        // the size hints that Expanding would still respect as a lower bound.
        const bool zero_min = min && !min->percent && min->value == 0;
        return zero_min ? QSizePolicy::Ignored : QSizePolicy::Expanding;
    }
    // Without shrink the child is held at its size hint. Otherwise Maximum lets it get smaller
    // than the hint but not larger.
    if (!s.shrink) return QSizePolicy::Fixed;
    return QSizePolicy::Maximum;
}

QSizePolicy::Policy cross_policy(const Style& s, bool row) {
    const auto& size = row ? s.height : s.width;
    if (is_fixed_length(size)) return QSizePolicy::Fixed;
    return QSizePolicy::Preferred;
}

int stretch_of(const Style& s, bool row) {
    // The layout takes whole numbers, so grow 2.5 becomes 3. Grow 0.3 would round to 0 and stop
    // growing, hence the floor of 1.
    if (s.grow > 0) return std::max(1, static_cast<int>(s.grow + 0.5f));
    return is_full(row ? s.width : s.height) ? 1 : 0;
}

// Whether the child's height follows the width it is given: text that wraps in a column (and
// text that breaks anywhere, in a row as well, where it shares the row's width instead of
// asking for its whole length), and a box holding such content, a wrapping row among it. A box
// that scrolls takes what height it is given.
bool follows_width(const Node& child, bool row) {
    const Style& s = child.props.style;
    if (child.props.kind == Kind::Text) return s.text_wrap && (!row || s.break_anywhere);
    // A box answers from its own layout, so that layout must be built before the parent asks.
    // reconcile_children ensures this by finishing each child before it calls relayout on the
    // parent.
    return child.props.kind == Kind::Box && child.widget == child.box &&
           child.widget->hasHeightForWidth();
}

// The raw bit pattern lets a float sit in the integer layout signature and be compared exactly.
std::uintptr_t bits(float v) {
    return std::bit_cast<std::uint32_t>(v);
}

}  // namespace

// There are three cases for hover. A box with a hover text colour becomes the source for its
// children, one with only a plain text colour ends the inherited source, and one with neither
// passes it on.
Inherited Renderer::inherited_for_children(const Node& node) const {
    Inherited out;
    out.text = merge(node.inherited.text, node.props.style.text);
    const auto& hover = node.props.style.hover;
    if (hover && hover->text_color) {
        out.hover_source = node.box;
    } else if (!node.props.style.text.color) {
        out.hover_source = node.inherited.hover_source;
    }
    return out;
}

// Builds the node, picks the widget class by kind, then applies the settings and builds any
// children. The node lives on the heap, so the pointer n kept by widgets and lambdas stays good
// when the owning unique_ptr is moved between lists.
std::unique_ptr<Node> Renderer::create(Element element, QWidget* parent, const Inherited& inherited,
                                       Direction) {
    auto node = std::make_unique<Node>();
    // The children are taken out before the element is stored, so props never holds a second copy
    // of the subtree; the nodes made from them go into node->children.
    std::vector<Element> children = std::move(element.children);
    element.children.clear();
    node->props = std::move(element);
    node->inherited = inherited;
    // This object is the context of the signal connections made below. Destroying it disconnects
    // them all, so no lambda can run with a dangling n.
    node->connections = std::make_unique<QObject>();
    Node* n = node.get();
    const Element& e = node->props;

    switch (e.kind) {
        case Kind::Box: {
            if (scrolls(e)) {
                auto* area = new ScrollBox(parent);
                area->setFrameShape(QFrame::NoFrame);
                area->setWidgetResizable(true);
                area->setHorizontalScrollBarPolicy(e.style.overflow_x == Overflow::Scroll
                                                       ? Qt::ScrollBarAsNeeded
                                                       : Qt::ScrollBarAlwaysOff);
                area->setVerticalScrollBarPolicy(e.style.overflow_y == Overflow::Scroll
                                                     ? Qt::ScrollBarAsNeeded
                                                     : Qt::ScrollBarAlwaysOff);
                // The box starts without a parent because setWidget below hands it over to the
                // scroll area.
                auto* box = new BoxWidget(dispatch_, nullptr);
                area->set_node(n);
                area->setWidget(box);
                area->viewport()->setAutoFillBackground(false);
                // This has to follow setWidget, which turns background filling on for the widget
                // it receives.
                box->setAutoFillBackground(false);
                n->widget = area;
                n->box = box;
                // The lambda reads n->props each time it runs, so after an update it writes to the
                // scroll state of the current element.
                auto record = [n, area] {
                    if (n->props.scroll) {
                        n->props.scroll->record(
                            static_cast<float>(area->horizontalScrollBar()->value()),
                            static_cast<float>(area->verticalScrollBar()->value()));
                    }
                };
                // A kept position is applied once the content is tall enough to hold it.
                auto restore = [n, area] {
                    // Setting a value beyond the range would clamp it, and record would then store
                    // the clamped value over the kept one. With y 500 and a maximum of 200 the bar
                    // is left alone; when the range later reaches 800, it moves to 500.
                    if (!n->props.scroll) return;
                    const int x = px_of(n->props.scroll->x());
                    const int y = px_of(n->props.scroll->y());
                    if (x <= area->horizontalScrollBar()->maximum()) {
                        area->horizontalScrollBar()->setValue(x);
                    }
                    if (y <= area->verticalScrollBar()->maximum()) {
                        area->verticalScrollBar()->setValue(y);
                    }
                };
                for (QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()}) {
                    QObject::connect(bar, &QScrollBar::valueChanged, n->connections.get(), record);
                    QObject::connect(bar, &QScrollBar::rangeChanged, n->connections.get(), restore);
                }
                // Marking the present count as seen keeps apply from moving the bars now, while
                // the box is still empty. The kept position comes back through rangeChanged
                // instead.
                if (e.scroll) n->scroll_moves_seen = e.scroll->moves();
            } else {
                auto* box = new BoxWidget(dispatch_, parent);
                n->widget = box;
                n->box = box;
            }
            n->box->set_node(n);
            break;
        }
        case Kind::Text:
            n->widget = new TextWidget(parent);
            break;
        case Kind::Icon:
            n->widget = new IconWidget(parent);
            break;
        case Kind::Image:
            n->widget = new ImageWidget(parent);
            break;
        case Kind::Spinner:
            n->widget = new SpinnerWidget(parent);
            break;
        case Kind::Canvas: {
            auto* canvas = new CanvasWidget(parent);
            canvas->set_node(n);
            n->widget = canvas;
            break;
        }
        case Kind::Button: {
            auto* b = new ButtonWidget(dispatch_, parent);
            b->set_node(n);
            n->widget = b;
            break;
        }
        case Kind::Input: {
            // The next line already reads the entity to choose between the one-line and the
            // multi-line widget.
            VM_ASSERT(e.input != nullptr, "an input element has an entity");
            if (e.input->multi_line()) {
                auto* area = new AreaInput(dispatch_, e.input, parent);
                area->set_node(n);
                n->widget = area;
            } else {
                auto* line = new LineInput(dispatch_, e.input, parent);
                line->set_node(n);
                n->widget = line;
            }
            break;
        }
        case Kind::Select: {
            auto* combo = new QComboBox(parent);
            combo->setCursor(Qt::PointingHandCursor);
            // activated fires when the user picks an entry, not when apply sets the index, so
            // updates from code do not come back as selections.
            QObject::connect(combo, &QComboBox::activated, n->connections.get(), [this, n](int i) {
                if (i < 0 || !n->props.on_select) return;
                // The copy keeps the handler alive while it runs, even if it leads to an update
                // that replaces props or to the end of this node.
                const IndexHandler handler = n->props.on_select;
                dispatch_.run([&] { handler(static_cast<std::size_t>(i)); });
            });
            n->widget = combo;
            break;
        }
        case Kind::Checkbox: {
            auto* check = new QCheckBox(parent);
            check->setCursor(Qt::PointingHandCursor);
            // clicked reports user clicks and is not sent by setChecked. The handler is copied for
            // the same reason as in the select above.
            QObject::connect(check, &QCheckBox::clicked, n->connections.get(), [this, n](bool on) {
                if (!n->props.on_toggle) return;
                const ToggleHandler handler = n->props.on_toggle;
                dispatch_.run([&] { handler(on); });
            });
            n->widget = check;
            break;
        }
        case Kind::RadioGroup: {
            auto* group = new RadioGroupWidget(dispatch_, parent);
            group->set_node(n);
            n->widget = group;
            break;
        }
        case Kind::List: {
            auto* list = new VirtualList(*this, parent);
            list->set_node(n);
            n->widget = list;
            if (e.scroll) n->scroll_moves_seen = e.scroll->moves();
            break;
        }
        case Kind::Scrollbar: {
            // The scrolling box or list draws its own bar; this names it and takes no room.
            auto* marker = new QWidget(parent);
            marker->setFixedSize(0, 0);
            marker->setAttribute(Qt::WA_TransparentForMouseEvents);
            n->widget = marker;
            break;
        }
    }
    apply(*n, e, inherited);
    // From here e still refers to node->props, which outlives this call; only the children were
    // moved away.
    if (e.kind == Kind::Box) reconcile_children(*n, std::move(children));
    // Qt leaves a child hidden when it is added to a parent that is already visible. A widget
    // without a parent is not shown, since it would open as a window of its own.
    if (parent) n->widget->show();
    sync_reveal(n->widget, e.revealed_by);
    return node;
}

// Tells whether the existing widget can take the new element. For a box the overflow settings must
// match, because create uses them to choose the widget class and the scroll bar policies, and
// apply does not revisit them.
bool Renderer::can_update(const Node& node, const Element& element) const {
    if (node.props.kind != element.kind) return false;
    switch (element.kind) {
        case Kind::Box:
            return scrolls(node.props) == scrolls(element) &&
                   node.props.style.overflow_x == element.style.overflow_x &&
                   node.props.style.overflow_y == element.style.overflow_y;
        // An input belongs to its entity: a new entity (a form made afresh) gets a new widget,
        // so nothing typed into the old one shows up in it.
        case Kind::Input:
            return node.props.input == element.input;
        default:
            return true;
    }
}

// Takes the same path as create but keeps the widget. The caller must have checked can_update
// first, because apply casts the widget by the kind in the new element without testing it.
void Renderer::update(Node& node, Element element, const Inherited& inherited, Direction) {
    std::vector<Element> children = std::move(element.children);
    element.children.clear();
    node.props = std::move(element);
    node.inherited = inherited;
    apply(node, node.props, inherited);
    if (node.props.kind == Kind::Box) reconcile_children(node, std::move(children));
    sync_reveal(node.widget, node.props.revealed_by);
}

// Runs both for new and for reused widgets, so it has to write values that are unset as well as
// those that are set. Several setters are guarded by a comparison to avoid needless change events.
void Renderer::apply(Node& node, const Element& e, const Inherited& inherited) {
    QWidget* w = node.widget;
    const QString name = QString::fromStdString(e.id);
    if (w->objectName() != name) w->setObjectName(name);
    const QString tip = QString::fromStdString(e.tooltip);
    if (w->toolTip() != tip) w->setToolTip(tip);
    // A button's enabled state is not passed to Qt here; further down it only helps to choose the
    // cursor.
    if (e.kind != Kind::Button) w->setEnabled(e.enabled);
    apply_sizes(w, e);

    switch (e.kind) {
        case Kind::Box: {
            // An unchanged look asks for no repaint, so that a frame that changes nothing
            // paints nothing.
            if (node.box->restyle() && w != node.box) w->update();
            // A count that differs from the last one seen means the position was moved through the
            // scroll state, so the bars must follow. With an equal count the bars keep their
            // place.
            if (e.scroll && e.scroll->moves() != node.scroll_moves_seen) {
                node.scroll_moves_seen = e.scroll->moves();
                if (auto* area = dynamic_cast<QScrollArea*>(w)) {
                    area->horizontalScrollBar()->setValue(px_of(e.scroll->x()));
                    area->verticalScrollBar()->setValue(px_of(e.scroll->y()));
                }
            }
            break;
        }
        case Kind::Text: {
            const TextStyle text = merge(inherited.text, e.style.text);
            static_cast<TextWidget*>(w)->configure(
                QString::fromStdString(e.text), make_font(text, theme()), tint_of(e, inherited),
                e.style.text_wrap, e.style.ellipsis, text_alignment(e.style.text_align),
                e.style.break_anywhere);
            break;
        }
        case Kind::Icon:
            static_cast<IconWidget*>(w)->configure(e.icon, px_of(e.icon_size),
                                                   tint_of(e, inherited));
            break;
        case Kind::Spinner:
            static_cast<SpinnerWidget*>(w)->configure(px_of(e.icon_size), tint_of(e, inherited));
            break;
        case Kind::Image:
            static_cast<ImageWidget*>(w)->configure(e.image, e.style.radius);
            break;
        case Kind::Canvas:
            static_cast<CanvasWidget*>(w)->configure();
            break;
        case Kind::Button: {
            auto* b = static_cast<ButtonWidget*>(w);
            b->configure();
            // A disabled button shows the plain pointer unless its style asks for the hand.
            // The cursor is set only when it changes: each change is an event.
            const bool hand = e.enabled || e.style.cursor == Cursor::Pointer;
            // WA_SetCursor tells whether the widget has a cursor of its own, so it doubles as the
            // record of what was set last.
            if (hand != b->testAttribute(Qt::WA_SetCursor)) {
                if (hand) {
                    b->setCursor(Qt::PointingHandCursor);
                } else {
                    b->unsetCursor();
                }
            }
            break;
        }
        case Kind::Input: {
            const QFont font = make_font(merge(inherited.text, e.style.text), theme());
            if (w->font() != font) w->setFont(font);
            break;
        }
        case Kind::Select: {
            auto* combo = static_cast<QComboBox*>(w);
            QStringList options;
            for (const auto& o : e.options) options << QString::fromStdString(o);
            QStringList shown;
            for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
            // Refilling the box and setting its index would otherwise emit change signals as if
            // the selection had moved.
            const QSignalBlocker block(combo);
            // The items are rebuilt only when the texts or their order differ, so an unchanged
            // frame leaves the list alone.
            if (shown != options) {
                combo->clear();
                combo->addItems(options);
            }
            combo->setPlaceholderText(QString::fromStdString(e.text));
            // An index outside the options counts as no selection: with three options, 3 becomes
            // -1, which shows the placeholder. The index is set after the refill, because clearing
            // and adding items can change it.
            const int selected =
                e.selected && *e.selected < e.options.size() ? static_cast<int>(*e.selected) : -1;
            if (combo->currentIndex() != selected) combo->setCurrentIndex(selected);
            break;
        }
        case Kind::Checkbox: {
            auto* check = static_cast<QCheckBox*>(w);
            check->setText(QString::fromStdString(e.text));
            const QSignalBlocker block(check);
            check->setChecked(e.checked);
            break;
        }
        case Kind::RadioGroup:
            static_cast<RadioGroupWidget*>(w)->configure();
            break;
        case Kind::List:
            static_cast<VirtualList*>(w)->configure();
            break;
        case Kind::Scrollbar:
            break;
    }
}

// Matches new elements to old nodes by key, in the new order. Matched nodes are moved out of
// node.children, which leaves null slots behind; whatever is still there afterwards is no longer
// wanted and is destroyed.
void Renderer::reconcile_children(Node& node, std::vector<Element> children) {
    auto key_of = [](const std::string& id, std::size_t pos) {
        // The prefixes keep the two sorts of key apart: id 3 gives @3, while an unnamed child at
        // position 3 gives #3. Unnamed children match by position only, so inserting one at the
        // front shifts the match of those after it.
        return id.empty() ? "#" + std::to_string(pos) : "@" + id;
    };
    std::unordered_map<std::string, std::size_t> old_by_key;
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        // emplace keeps the first entry, so with duplicate ids only the first old child can be
        // found by that id.
        old_by_key.emplace(key_of(node.children[i]->props.id, i), i);
    }
    const Inherited inherited = inherited_for_children(node);
    const Direction dir = node.props.style.direction;
    std::vector<std::unique_ptr<Node>> next;
    next.reserve(children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        Element& child = children[i];
        auto hit = old_by_key.find(key_of(child.id, i));
        // The slot is null if an earlier element with the same id already took the node. The
        // second of two children named a therefore gets a new node instead of sharing one.
        if (hit != old_by_key.end() && node.children[hit->second] &&
            can_update(*node.children[hit->second], child)) {
            std::unique_ptr<Node> kept = std::move(node.children[hit->second]);
            update(*kept, std::move(child), inherited, dir);
            next.push_back(std::move(kept));
        } else {
            // The parent is the inner box, not node.widget, which for a scrolling box is the
            // surrounding area.
            next.push_back(create(std::move(child), node.box, inherited, dir));
        }
    }
    for (auto& old : node.children) {
        if (old) destroy(std::move(old));
    }
    node.children = std::move(next);
    // Layout comes last, since it needs the final child list and children whose own layouts are
    // already built.
    relayout(node);
}

void Renderer::relayout(Node& node) {
    BoxWidget* box = node.box;
    const Style& s = node.props.style;
    const bool row = s.direction == Direction::Row;

    // The signature gathers the values the layout is built from. Pixel sizes of children are not
    // among them, because apply_sizes puts those on the widgets directly. A new style input used
    // below must be added here too, or a change to it alone would not trigger a rebuild.
    std::vector<std::uintptr_t> signature{static_cast<std::uintptr_t>(s.direction),
                                          static_cast<std::uintptr_t>(s.wrap),
                                          bits(s.gap),
                                          static_cast<std::uintptr_t>(s.justify),
                                          static_cast<std::uintptr_t>(s.align_items),
                                          bits(s.padding.top + s.border.top),
                                          bits(s.padding.right + s.border.right),
                                          bits(s.padding.bottom + s.border.bottom),
                                          bits(s.padding.left + s.border.left)};
    for (const auto& child : node.children) {
        const Style& cs = child->props.style;
        // The widget pointers record both which children there are and their order, so a swap of
        // two children changes the signature.
        signature.push_back(reinterpret_cast<std::uintptr_t>(child->widget));
        // Qt's policy values fit in eight bits, so the shifted main policy and the cross policy
        // cannot overlap.
        signature.push_back(static_cast<std::uintptr_t>(main_policy(cs, row)) << 8 |
                            static_cast<std::uintptr_t>(cross_policy(cs, row)));
        signature.push_back(static_cast<std::uintptr_t>(stretch_of(cs, row)));
        signature.push_back(static_cast<std::uintptr_t>(cs.align_self.value_or(s.align_items)));
        signature.push_back(static_cast<std::uintptr_t>(cs.absolute) << 1 |
                            static_cast<std::uintptr_t>(follows_width(*child, row)));
    }
    // With nothing changed the layout stays, and only place_children runs, as it does at the end
    // of the other paths.
    if (signature == node.layout_signature && box->layout()) {
        box->place_children();
        return;
    }
    node.layout_signature = std::move(signature);

    QLayout* layout = box->layout();
    const bool want_flow = s.wrap;
    auto* as_box = dynamic_cast<QBoxLayout*>(layout);
    auto* as_flow = dynamic_cast<FlowLayout*>(layout);
    if (layout && ((want_flow && !as_flow) || (!want_flow && !as_box))) {
        // A widget holds one layout at a time, so the old one must go before another is made. The
        // cast pointers are cleared because they pointed at the deleted object.
        delete layout;
        layout = nullptr;
        as_box = nullptr;
        as_flow = nullptr;
    }
    if (!layout) {
        if (want_flow) {
            as_flow = new FlowLayout(box);
            layout = as_flow;
        } else {
            as_box = new QBoxLayout(row ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, box);
            layout = as_box;
        }
    }
    while (QLayoutItem* item = layout->takeAt(0)) delete item;
    // Gaps are added as separate spacing items or through set_gap, so the layout's own spacing
    // must not add to them.
    layout->setSpacing(0);
    // A scroll box keeps its border outside the scrolling content, around the viewport.
    const bool scrolling = node.widget != box;
    // With padding 8 and border 1 a plain box gets a margin of 9. A scrolling box gets 8 here, and
    // the 1 goes to set_border.
    const Edges inset = scrolling ? Edges{} : s.border;
    layout->setContentsMargins(px_of(s.padding.left + inset.left), px_of(s.padding.top + inset.top),
                               px_of(s.padding.right + inset.right),
                               px_of(s.padding.bottom + inset.bottom));
    if (scrolling) {
        static_cast<ScrollBox*>(node.widget)
            ->set_border(QMargins(px_of(s.border.left), px_of(s.border.top), px_of(s.border.right),
                                  px_of(s.border.bottom)));
    }

    for (const auto& child : node.children) {
        const Style& cs = child->props.style;
        // Absolute children get no slot in the layout, so neither policy nor stretch is worked out
        // for them.
        if (cs.absolute) continue;
        const QSizePolicy::Policy main = main_policy(cs, row);
        const QSizePolicy::Policy cross = cross_policy(cs, row);
        // Starting from the current policy keeps its other parts, such as a height-for-width flag
        // the widget set itself.
        QSizePolicy policy = child->widget->sizePolicy();
        policy.setHorizontalPolicy(row ? main : cross);
        policy.setVerticalPolicy(row ? cross : main);
        // A label that wraps asks for its height by width on its own, in a row as well; that
        // is left as it is where the text is not counted as following its width.
        if (child->props.kind == Kind::Text && follows_width(*child, row)) {
            policy.setHeightForWidth(true);
        }
        // The size hint of what follows its width is measured at some other width (a wrapping
        // row's is all its items on one line): in a column it must not cap the height the
        // width asks for, which the layout gives as the least height.
        if (!row && follows_width(*child, row) && !is_fixed_length(cs.height)) {
            // If the hint is one line of 20 pixels but the text wraps to 60, Maximum would stop it
            // at 20, while Preferred lets it reach 60. Fixed becomes Minimum, so the child can
            // grow but still does not go below its hint.
            if (main == QSizePolicy::Maximum) policy.setVerticalPolicy(QSizePolicy::Preferred);
            if (main == QSizePolicy::Fixed) policy.setVerticalPolicy(QSizePolicy::Minimum);
        }
        child->widget->setSizePolicy(policy);
    }

    if (as_flow) {
        // A wrapping box passes on only its gap and its widgets; justify, alignment and stretch
        // play no part on this path.
        as_flow->set_gap(px_of(s.gap));
        for (const auto& child : node.children) {
            if (!child->props.style.absolute) as_flow->addWidget(child->widget);
        }
        box->place_children();
        return;
    }

    // A kept layout may still run the other way, since a change between row and column does not
    // replace the object.
    as_box->setDirection(row ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // A growing child takes up the free space, so there is none left for justify to share out and
    // its stretches are left out.
    bool any_grows = false;
    for (const auto& child : node.children) {
        if (!child->props.style.absolute && stretch_of(child->props.style, row) > 0)
            any_grows = true;
    }
    // With 100 pixels to spare, Center puts a stretch at each end and so 50 on either side. End
    // uses only the leading stretch and Start only the trailing one.
    const bool lead = !any_grows && (s.justify == Justify::End || s.justify == Justify::Center);
    const bool trail = !any_grows && (s.justify == Justify::Start || s.justify == Justify::Center);
    if (lead) as_box->addStretch(1);
    int placed = 0;
    for (const auto& child : node.children) {
        const Style& cs = child->props.style;
        if (cs.absolute) continue;
        // Counting placed children rather than using the list index means an absolute child in
        // front causes no gap. Three placed children with gap 8 get two spacings, 16 in all.
        // Between adds its stretches at the same spots, so a single child gets none.
        if (placed > 0) {
            if (s.gap > 0) as_box->addSpacing(px_of(s.gap));
            if (!any_grows && s.justify == Justify::Between) as_box->addStretch(1);
        }
        // The child's own align_self takes precedence over the box's align_items.
        as_box->addWidget(child->widget, stretch_of(cs, row),
                          cross_alignment(s.direction, cs.align_self.value_or(s.align_items)));
        ++placed;
    }
    if (trail) as_box->addStretch(1);
    box->place_children();
}

// Detaches a whole subtree from its widgets without deleting any of them. Afterwards no widget
// handled here points at its node, so events that reach it during teardown find null instead of
// freed memory.
void Renderer::release(Node& node) {
    // Connections go first, so that no signal sent during the rest of the teardown reaches a
    // lambda that uses the node.
    node.connections.reset();
    for (auto& child : node.children) {
        if (child) release(*child);
    }
    QWidget* w = node.widget;
    if (!w) return;
    if (node.box) node.box->set_node(nullptr);
    if (auto* area = dynamic_cast<ScrollBox*>(w)) area->set_node(nullptr);
    switch (node.props.kind) {
        case Kind::Button:
            static_cast<ButtonWidget*>(w)->set_node(nullptr);
            break;
        case Kind::Canvas:
            static_cast<CanvasWidget*>(w)->set_node(nullptr);
            break;
        case Kind::RadioGroup:
            static_cast<RadioGroupWidget*>(w)->set_node(nullptr);
            break;
        case Kind::List:
            static_cast<VirtualList*>(w)->set_node(nullptr);
            break;
        case Kind::Input:
            // The widget is either a LineInput or an AreaInput, so it is reached through their
            // shared BoundInput side, which takes a dynamic cast from QWidget.
            if (auto* input = dynamic_cast<BoundInput*>(w)) input->set_node(nullptr);
            break;
        // The remaining kinds were never given a node in create, apart from Box, which is handled
        // above the switch.
        default:
            break;
    }
}

// The order is fixed: cut the links, free the nodes, then delete the widget, which takes its child
// widgets with it. The QPointer turns null if the widget has gone in the meantime, and deleting
// null does nothing.
void Renderer::destroy(std::unique_ptr<Node> node) {
    QPointer<QWidget> w = node->widget;
    release(*node);
    node.reset();
    delete w.data();
}

}  // namespace ui_kit::qt
