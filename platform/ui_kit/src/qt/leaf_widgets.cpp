/*
 * Builds the leaf widgets from element data and sends what the user does back to the element's
 * handlers. Data comes in through configure, which mostly compares new values with those already
 * shown, because many Qt setters lay out or repaint again even when nothing changed. User actions
 * go the other way: a Qt signal looks up the handler in the current node and runs it through
 * Dispatch. The two inputs also share a TextInput entity, which they bind to while they live.
 * Widgets that read a node need set_node before configure, which does nothing without one.
 */
#include "platform/ui_kit/src/qt/leaf_widgets.h"

#include <QAbstractTextDocumentLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/ui_kit/src/qt/canvas_painter.h"
#include "platform/ui_kit/src/qt/paint_cache.h"
#include "platform/ui_kit/src/qt/style_sheet.h"
#include "platform/ui_kit/src/theme.h"

namespace ui_kit::qt {

// The hover source is a guarded pointer, so once the ancestor box is destroyed it reads as null
// and the base colour applies.
QColor Tint::current() const {
    if (hover_source) {
        if (auto hover = hover_source->hover_text()) return *hover;
    }
    return base;
}

TextWidget::TextWidget(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    // Without an explicit role a label inside a list paints with the list's text role, not
    // with the colour given to it.
    setForegroundRole(QPalette::WindowText);
}

void TextWidget::configure(const QString& text, const QFont& font, Tint tint, bool wrap,
                           bool ellipsis, Qt::Alignment align, bool anywhere) {
    // The old mode is kept because the size hints depend on it. Going from word wrap to
    // break-anywhere leaves wordWrap() unchanged, so without updateGeometry the layout would keep
    // the old sizes.
    const bool was_anywhere = anywhere_;
    setText(text);
    if (this->font() != font) setFont(font);
    tint_ = std::move(tint);
    ellipsis_ = ellipsis;
    // Ellipsis wins over both kinds of wrapping: with wrap, anywhere and ellipsis all set, the
    // text is one elided line.
    anywhere_ = wrap && anywhere && !ellipsis;
    if (anywhere_ != was_anywhere) updateGeometry();
    // The label drops its measured size on every word-wrap call, even one that changes
    // nothing, and each frame would then lay out all its text again.
    if (wordWrap() != (wrap && !ellipsis)) setWordWrap(wrap && !ellipsis);
    // The comparison uses the combined value, since alignment() returns it with the vertical flag
    // included; comparing with `align` alone could report a change on every call.
    if (alignment() != (align | Qt::AlignVCenter)) setAlignment(align | Qt::AlignVCenter);
    refresh_tint();
}

// The colour goes into the palette, where both QLabel's own painting and the hand-written
// paintEvent pick it up. It is compared first because setting a palette sends change events and
// repaints.
void TextWidget::refresh_tint() {
    const QColor c = tint_.current();
    if (palette().color(QPalette::WindowText) != c) {
        QPalette p = palette();
        p.setColor(QPalette::WindowText, c);
        p.setColor(QPalette::Disabled, QPalette::WindowText, c);
        setPalette(p);
    }
}

namespace {

// Adds both sides of each axis: 40 x 16 with margins of 2 all round becomes 44 x 20.
QSize with_margins(QSize size, const QMargins& m) {
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

}  // namespace

// Text that breaks anywhere asks for its whole length on one line, and can be as narrow as its
// widest character; its height then follows the width it is given.
QSize TextWidget::sizeHint() const {
    if (!anywhere_) return QLabel::sizeHint();
    // In a practically unlimited rectangle with no wrap flag, only line breaks in the text itself
    // start new lines. The height is then raised to one line, so that an empty text does not
    // collapse.
    const QSize natural =
        fontMetrics().boundingRect(QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), 0, text()).size();
    return with_margins(natural.expandedTo(QSize(0, fontMetrics().height())), contentsMargins());
}

QSize TextWidget::minimumSizeHint() const {
    if (anywhere_) {
        const QMargins m = contentsMargins();
        // sizeHint already includes the margins, so they come off here before with_margins adds
        // them again. Taking the smaller width keeps a short text from needing more than it
        // prefers: with a widest character of 20 and a text 4 wide, the minimum is 4.
        const int natural = sizeHint().width() - m.left() - m.right();
        return with_margins(
            QSize(std::min(fontMetrics().maxWidth(), natural), fontMetrics().height()), m);
    }
    QSize size = QLabel::minimumSizeHint();
    // An elided text may shrink to nothing; paintEvent shortens it to whatever width is left.
    if (ellipsis_) size.setWidth(0);
    return size;
}

// The width inside the margins is kept at 1 or more, even when the margins are wider than the
// widget. For example, width 100 with margins of 5 leaves 90; if the text then takes three lines
// of 16, the result is 48 + 10 = 58.
int TextWidget::heightForWidth(int width) const {
    if (!anywhere_) return QLabel::heightForWidth(width);
    const QMargins m = contentsMargins();
    const int inner = std::max(1, width - m.left() - m.right());
    const QRect bound = fontMetrics().boundingRect(QRect(0, 0, inner, QWIDGETSIZE_MAX),
                                                   Qt::TextWrapAnywhere, text());
    return std::max(bound.height(), fontMetrics().height()) + m.top() + m.bottom();
}

// QLabel neither elides nor breaks inside words, so those two modes are drawn here. The wrap flag
// must stay the same as in heightForWidth, or the lines drawn would not fit the height reserved
// for them.
void TextWidget::paintEvent(QPaintEvent* event) {
    if (!ellipsis_ && !anywhere_) return QLabel::paintEvent(event);
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    const QRect area = contentsRect();
    if (anywhere_) {
        p.drawText(area, static_cast<int>(alignment()) | Qt::TextWrapAnywhere, text());
        return;
    }
    // Eliding happens at paint time, so it follows every resize without a new configure, while
    // text() keeps the full string.
    p.drawText(area, static_cast<int>(alignment()),
               fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}

void IconWidget::configure(const std::string& name, int size, Tint tint) {
    // The widget's real size is part of the check, so a new icon whose values equal the member
    // defaults still gets its fixed size.
    const bool same = name_ == name && size_ == size && tint_.base == tint.base &&
                      tint_.hover_source == tint.hover_source && this->size() == QSize(size, size);
    tint_ = std::move(tint);
    if (same) return;
    name_ = name;
    size_ = size;
    setFixedSize(size, size);
    update();
}

void IconWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The pixmap is fetched on each paint with the current pixel ratio and colour, so a hover
    // change needs no more than an update(). A null pixmap leaves the widget blank.
    const QPixmap pixmap =
        tinted_icon(name_, size_, p.device()->devicePixelRatioF(), tint_.current());
    if (!pixmap.isNull()) p.drawPixmap(0, 0, pixmap);
}

SpinnerWidget::SpinnerWidget(QWidget* parent) : QWidget(parent) {
    // Steps of 30 degrees every 50 ms make a full turn in 12 ticks, or 600 ms. The timer is only
    // set up here; showEvent starts it.
    timer_.setInterval(50);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void SpinnerWidget::configure(int size, Tint tint) {
    // It repaints itself as it turns; a render repaints it only for a new size or colour.
    const bool same = this->size() == QSize(size, size) && tint_.base == tint.base &&
                      tint_.hover_source == tint.hover_source;
    tint_ = std::move(tint);
    if (same) return;
    setFixedSize(size, size);
    update();
}

void SpinnerWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke is an eighth of the width but at least 1.5: a size of 16 gives 2, a size of 8
    // gives 1.5. Half of a stroke lies outside its path, so the circle is inset to keep it from
    // being clipped.
    const qreal w = std::max(1.5, width() / 8.0);
    const QRectF r = QRectF(rect()).adjusted(w, w, -w, -w);
    QColor faint = tint_.current();
    faint.setAlphaF(0.25);
    p.setPen(QPen(faint, w, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(r);
    p.setPen(QPen(tint_.current(), w, Qt::SolidLine, Qt::RoundCap));
    // Qt measures arcs in sixteenths of a degree, counterclockwise from three o'clock. The minus
    // sign makes a growing angle turn clockwise: at 30 the arc starts at -480 and spans 1440, a
    // quarter circle.
    p.drawArc(r, -angle_ * 16, 90 * 16);
}

void SpinnerWidget::showEvent(QShowEvent* event) {
    timer_.start();
    QWidget::showEvent(event);
}

// The angle is kept while hidden, so the arc resumes where it stopped.
void SpinnerWidget::hideEvent(QHideEvent* event) {
    timer_.stop();
    QWidget::hideEvent(event);
}

void ImageWidget::configure(std::shared_ptr<const Image> image, qreal radius) {
    // Images are compared by pointer: a new object with the same pixels repaints, a change inside
    // the same object does not. Calling update() before the assignments works because it only
    // schedules the paint, which then reads the new values.
    if (image_ != image || radius_ != radius) update();
    image_ = std::move(image);
    radius_ = radius;
}

void ImageWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    draw_image(p, QRectF(rect()), image_, radius_);
}

namespace {

// The words become the button's uk_variant property. The return after the switch covers a value
// outside the enumerators.
const char* variant_name(ButtonVariant v) {
    switch (v) {
        case ButtonVariant::Primary:
            return "primary";
        case ButtonVariant::Outlined:
            return "outlined";
        case ButtonVariant::Flat:
            return "flat";
        case ButtonVariant::Danger:
            return "danger";
    }
    return "outlined";
}

const char* size_name(ButtonSize s) {
    switch (s) {
        case ButtonSize::Small:
            return "small";
        case ButtonSize::Medium:
            return "medium";
        case ButtonSize::Large:
            return "large";
    }
    return "medium";
}

// Being disabled overrides the variant. update_icon asks for both states at once, so it passes the
// flag explicitly and does not read the widget's state.
QColor button_foreground(ButtonVariant v, bool enabled) {
    const ThemeConfig& t = theme();
    if (!enabled) return to_qcolor(t.color("muted.foreground"));
    switch (v) {
        case ButtonVariant::Primary:
            return to_qcolor(t.color("button.primary.foreground"));
        case ButtonVariant::Danger:
            return to_qcolor(t.color("button.danger.foreground"));
        case ButtonVariant::Outlined:
            return to_qcolor(t.color("button.secondary.foreground"));
        case ButtonVariant::Flat:
            return to_qcolor(t.color("foreground"));
    }
    return to_qcolor(t.color("foreground"));
}

}  // namespace

void CanvasWidget::configure() {
    if (!node_) return;
    const bool tracks = node_->props.tracks_pointer;
    if (tracks != hasMouseTracking()) {
        setMouseTracking(tracks);
        // Forgetting the position keeps an old one from showing up if tracking is turned on again
        // later.
        if (!tracks) pointer_.reset();
    }
    const auto& source = node_->props.paint_source;
    // A null source never counts as already painted, so such a canvas repaints on every configure.
    // Holding the painted source in a shared pointer keeps it alive, so a new source cannot reuse
    // its address and pass for the old one.
    if (source && source == painted_) return;
    painted_ = source;
    update();
}

void CanvasWidget::paintEvent(QPaintEvent*) {
    if (!node_ || !node_->props.paint) return;
    QPainter p(this);
    QtPainter adaptor(p, node_->props.tracks_pointer ? pointer_ : std::nullopt);
    node_->props.paint(adaptor, static_cast<float>(width()), static_cast<float>(height()),
                       static_cast<float>(p.device()->devicePixelRatioF()));
}

void CanvasWidget::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    // Qt also sends moves while a button is held down, even without mouse tracking, so the node's
    // wish is checked here too.
    if (!node_ || !node_->props.tracks_pointer) return;
    const QPointF at = event->position();
    const Point now{static_cast<float>(at.x()), static_cast<float>(at.y())};
    // An empty pointer_ equals no point, so the first move after entering is always recorded and
    // painted.
    if (pointer_ == now) return;
    pointer_ = now;
    update();
}

void CanvasWidget::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (!pointer_) return;
    pointer_.reset();
    update();
}

ButtonWidget::ButtonWidget(Dispatch& dispatch, QWidget* parent)
    : QPushButton(parent), dispatch_(dispatch) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The handler is looked up at click time, so a render can replace it without reconnecting the
    // signal.
    QObject::connect(this, &QPushButton::clicked, this, [this] {
        if (!node_ || node_->props.busy || !node_->props.on_click) return;
        // The copy keeps the callable alive even if the node's props are replaced while it runs.
        const Handler handler = node_->props.on_click;
        dispatch_.run(handler);
    });
    // Eight steps of 45 degrees at 80 ms make one turn in 640 ms. The angle is part of the icon
    // key, so each tick makes update_icon build a new picture.
    busy_timer_.setInterval(80);
    QObject::connect(&busy_timer_, &QTimer::timeout, this, [this] {
        busy_angle_ = (busy_angle_ + 45) % 360;
        update_icon();
    });
}

void ButtonWidget::configure() {
    if (!node_) return;
    const Element& e = node_->props;
    setText(QString::fromStdString(e.text));
    const QByteArray variant = variant_name(e.variant);
    const QByteArray size = size_name(e.button_size);
    // Qt does not match style sheet rules again when a dynamic property changes; unpolish and
    // polish force it. That is costly, so it is done only for a real change.
    if (property("uk_variant").toByteArray() != variant ||
        property("uk_size").toByteArray() != size) {
        setProperty("uk_variant", variant);
        setProperty("uk_size", size);
        style()->unpolish(this);
        style()->polish(this);
    }
    // A busy button is disabled, so it shows the icon's disabled pixmap; this is why update_icon
    // rotates only that one.
    setEnabled(e.enabled && !e.busy);
    if (e.busy) {
        // Starting a running timer again would restart its interval, and renders coming faster
        // than every 80 ms would keep the icon from turning.
        if (!busy_timer_.isActive()) busy_timer_.start();
    } else {
        busy_timer_.stop();
    }
    update_icon();
    rebuild_menu();
}

void ButtonWidget::update_icon() {
    if (!node_) return;
    const Element& e = node_->props;
    const std::string name = e.busy ? std::string("loader-circle") : e.icon;
    if (name.empty()) {
        if (icon_shown_) setIcon(QIcon());
        icon_shown_.reset();
        return;
    }
    const int size = static_cast<int>(e.icon_size);
    const qreal scale = devicePixelRatioF();
    // A button's own text colour tints its icon (a red close cross); a disabled one stays muted.
    const QColor on =
        e.style.text.color ? to_qcolor(*e.style.text.color) : button_foreground(e.variant, true);
    const QColor off = button_foreground(e.variant, false);
    // Setting an icon makes the button measure itself again; an unchanged one is kept.
    IconKey key{name, size, scale, on.rgba(), off.rgba(), e.busy ? busy_angle_ : 0};
    // The key holds the resolved colours, so a theme change also rebuilds the icon. Its angle is 0
    // when not busy, so an angle left from an earlier busy phase does not cause a rebuild.
    if (key == icon_shown_) return;
    icon_shown_ = std::move(key);
    QIcon icon;
    QPixmap normal = tinted_icon(name, size, scale, on);
    QPixmap disabled = tinted_icon(name, size, scale, off);
    if (e.busy && !disabled.isNull()) {
        QTransform rotate;
        rotate.rotate(busy_angle_);
        const qreal dpr = disabled.devicePixelRatio();
        QPixmap turned = disabled.transformed(rotate, Qt::SmoothTransformation);
        // Rotation enlarges the pixmap to the bounding box of the turned picture: 16 x 16 at 45
        // degrees becomes about 23 x 23. Cutting the middle out, here from offset 3, keeps the
        // size constant and the icon turning in place.
        const QRect centre((turned.width() - disabled.width()) / 2,
                           (turned.height() - disabled.height()) / 2, disabled.width(),
                           disabled.height());
        disabled = turned.copy(centre);
        disabled.setDevicePixelRatio(dpr);
    }
    icon.addPixmap(normal, QIcon::Normal);
    icon.addPixmap(disabled, QIcon::Disabled);
    setIcon(icon);
    setIconSize(QSize(size, size));
}

// Needs a node; configure checks that before calling. Handlers are not part of the comparison,
// because the actions look them up when triggered.
void ButtonWidget::rebuild_menu() {
    const Element& e = node_->props;
    std::vector<std::pair<std::string, std::string>> wanted;
    for (const auto& item : e.menu) wanted.emplace_back(item.id, item.label);
    if (wanted == menu_shown_) return;
    menu_shown_ = wanted;
    if (QMenu* old = menu()) {
        setMenu(nullptr);
        // Deletion is deferred because the old menu may still be delivering the signal that led to
        // this call.
        old->deleteLater();
    }
    if (wanted.empty()) return;
    auto* m = new QMenu(this);
    for (std::size_t i = 0; i < e.menu.size(); ++i) {
        const MenuItem& item = e.menu[i];
        QAction* action = m->addAction(QString::fromStdString(item.label));
        action->setObjectName(QString::fromStdString(item.id));
        if (!item.icon.empty()) {
            action->setIcon(QIcon(tinted_icon(item.icon, 16, devicePixelRatioF(),
                                              to_qcolor(theme().color("popover.foreground")))));
        }
        // The action captures an index, not the item, because the node's menu can be replaced
        // while this QMenu stays. The bounds check covers a list that has become shorter.
        QObject::connect(action, &QAction::triggered, this, [this, i] {
            if (!node_ || i >= node_->props.menu.size()) return;
            const Handler handler = node_->props.menu[i].on_click;
            if (handler) dispatch_.run(handler);
        });
    }
    setMenu(m);
}

RadioGroupWidget::RadioGroupWidget(Dispatch& dispatch, QWidget* parent)
    : QWidget(parent), dispatch_(dispatch) {
    group_.setExclusive(true);
    new QBoxLayout(QBoxLayout::TopToBottom, this);
    layout()->setContentsMargins(0, 0, 0, 0);
    // idClicked reports clicks, not setChecked, so configure can set the selection without calling
    // the handler.
    QObject::connect(&group_, &QButtonGroup::idClicked, this, [this](int i) { chosen(i); });
}

void RadioGroupWidget::configure() {
    if (!node_) return;
    const Element& e = node_->props;
    auto* box = static_cast<QBoxLayout*>(layout());
    box->setDirection(e.style.direction == Direction::Row ? QBoxLayout::LeftToRight
                                                          : QBoxLayout::TopToBottom);
    // Adding a half rounds to the nearest pixel: a gap of 7.6 becomes 8.
    box->setSpacing(static_cast<int>(e.style.gap + 0.5f));
    // Radios are removed and added only at the end, so each button's group id stays equal to its
    // index in radios_, which chosen relies on.
    while (radios_.size() > e.options.size()) {
        delete radios_.back();
        radios_.pop_back();
    }
    while (radios_.size() < e.options.size()) {
        auto* radio = new QRadioButton(this);
        radio->setCursor(Qt::PointingHandCursor);
        group_.addButton(radio, static_cast<int>(radios_.size()));
        box->addWidget(radio);
        radios_.push_back(radio);
    }
    for (std::size_t i = 0; i < radios_.size(); ++i) {
        const QString name =
            QString::fromStdString(i < e.option_ids.size() ? e.option_ids[i] : element_id(e.id, i));
        if (radios_[i]->objectName() != name) radios_[i]->setObjectName(name);
        const QString label = QString::fromStdString(e.options[i]);
        if (radios_[i]->text() != label) radios_[i]->setText(label);
    }
    // An index past the options counts as no selection, for example 3 with three options.
    const bool none = !e.selected || *e.selected >= radios_.size();
    // An exclusive group keeps one radio checked; it lets go only while not exclusive.
    group_.setExclusive(!none);
    for (std::size_t i = 0; i < radios_.size(); ++i) {
        const bool on = !none && i == *e.selected;
        // With radio 0 checked and 2 selected, unchecking 0 is refused by the exclusive group;
        // checking 2 then makes the group release 0. With no selection the group is not exclusive,
        // so the uncheck works.
        if (radios_[i]->isChecked() != on) radios_[i]->setChecked(on);
    }
    group_.setExclusive(true);
}

void RadioGroupWidget::chosen(int index) {
    if (!node_ || index < 0) return;
    const auto i = static_cast<std::size_t>(index);
    if (node_->props.selected == i || !node_->props.on_select) return;
    const IndexHandler handler = node_->props.on_select;
    // The lambda refers to local variables, so it relies on run calling it before returning.
    dispatch_.run([&] { handler(i); });
}

BoundInput::BoundInput(Dispatch& dispatch, std::shared_ptr<TextInput> entity)
    : dispatch_(dispatch), entity_(std::move(entity)) {
    // The entity must not be null. The derived widget is not constructed yet at this point, so its
    // overrides cannot be reached; both inputs therefore read the text and placeholder in their
    // own constructors.
    entity_->bind(this);
}

BoundInput::~BoundInput() {
    // Another widget may have bound the same entity in the meantime; its binding must stay.
    if (entity_->binding() == this) entity_->bind(nullptr);
}

void BoundInput::edited(const std::string& text) {
    entity_->user_edited(text);
    if (node_ && node_->props.on_change) {
        const TextHandler handler = node_->props.on_change;
        dispatch_.run([&] { handler(text); });
    }
}

void BoundInput::pressed_enter(TextInput::Enter key) {
    // The entity outlives the run even when a handler drops the form that held it.
    const std::shared_ptr<TextInput> entity = entity_;
    dispatch_.run([&] { entity->user_pressed_enter(key); });
}

void BoundInput::focus_widget(QWidget* self) {
    if (self->isVisible()) {
        self->setFocus(Qt::OtherFocusReason);
    } else {
        // A hidden widget cannot take the keyboard yet, so the wish is stored until showEvent
        // calls focus_if_asked.
        focus_on_show_ = true;
    }
}

void BoundInput::focus_if_asked(QWidget* self) {
    // Reading the flag also clears it, so hiding and showing the widget again does not pull the
    // focus back.
    if (!std::exchange(focus_on_show_, false)) return;
    self->setFocus(Qt::OtherFocusReason);
}

namespace {

// Qt has two codes: Key_Return for the main key and Key_Enter for the one on the keypad.
bool is_enter(const QKeyEvent* event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

TextInput::Enter enter_of(const QKeyEvent* event) {
    // Only Ctrl matters: Shift+Enter is Plain, Ctrl+Shift+Enter is WithCtrl.
    return event->modifiers() & Qt::ControlModifier ? TextInput::Enter::WithCtrl
                                                    : TextInput::Enter::Plain;
}

}  // namespace

LineInput::LineInput(Dispatch& dispatch, std::shared_ptr<TextInput> entity, QWidget* parent)
    : QLineEdit(parent), BoundInput(dispatch, std::move(entity)) {
    setText(QString::fromStdString(entity_->text()));
    setPlaceholderText(QString::fromStdString(entity_->placeholder()));
    if (entity_->masked()) {
        // The toolkit offers no copy or cut of a password field; a drag would carry it out.
        setEchoMode(QLineEdit::Password);
        setDragEnabled(false);
    }
    focus_on_show_ = entity_->take_focus_request();
    // textEdited fires for the user's edits but not for setText, so show_text is not reported back
    // as an edit.
    QObject::connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!entity_->keeps_undo()) forget_history();
        edited(text.toStdString());
    });
}

void LineInput::forget_history() {
    // A text set by the program starts a fresh history, holding none of what was typed before.
    const int caret = cursorPosition();
    // Blocks the change signals of both calls below, since the text stays the same. setText moves
    // the caret to the end, which is why it is put back.
    const QSignalBlocker block(this);
    setText(text());
    setCursorPosition(caret);
}

void LineInput::keyPressEvent(QKeyEvent* event) {
    if (is_enter(event)) {
        // Accepting the key keeps it from travelling on to a parent, such as a dialog that would
        // press its default button.
        event->accept();
        pressed_enter(enter_of(event));
        return;
    }
    // A password field's cut deletes what it does not copy; undo would bring typed text back.
    const bool refused =
        (entity_->masked() &&
         (event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Copy))) ||
        (!entity_->keeps_undo() &&
         (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)));
    if (refused) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void LineInput::showEvent(QShowEvent* event) {
    QLineEdit::showEvent(event);
    focus_if_asked(this);
}

void LineInput::show_text(const std::string& text) {
    const QString value = QString::fromStdString(text);
    // setText moves the caret to the end and clears the undo history, so a text the field already
    // shows is left alone.
    if (this->text() != value) setText(value);
}

void LineInput::show_placeholder(const std::string& placeholder) {
    setPlaceholderText(QString::fromStdString(placeholder));
}

AreaInput::AreaInput(Dispatch& dispatch, std::shared_ptr<TextInput> entity, QWidget* parent)
    : QPlainTextEdit(parent), BoundInput(dispatch, std::move(entity)) {
    setting_ = true;
    setPlainText(QString::fromStdString(entity_->text()));
    setting_ = false;
    setPlaceholderText(QString::fromStdString(entity_->placeholder()));
    setTabChangesFocus(true);
    // QPlainTextEdit can switch its history off, so nothing like LineInput's forget_history is
    // needed here.
    setUndoRedoEnabled(entity_->keeps_undo());
    focus_on_show_ = entity_->take_focus_request();
    // textChanged also fires for the program's own setPlainText; only the user's edits count.
    QObject::connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!setting_) edited(toPlainText().toStdString());
    });
    // This is decided once, so the entity's row limits must be set before the widget is made for
    // the height to follow the text.
    if (limits_rows()) {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The line count changes with the text and with the width (wrapped lines).
        QObject::connect(document()->documentLayout(),
                         &QAbstractTextDocumentLayout::documentSizeChanged, this,
                         [this] { fit_rows(); });
    }
}

// With limits 2 and 5, one line shows 2 rows, four show 4 and nine show 5. With only a minimum of
// 3, the upper limit rises to 3 as well and the height is fixed; with only a maximum, the lower
// limit is 1.
int AreaInput::shown_rows() const {
    const int low = std::max(1, entity_->min_rows());
    const int high = std::max(low, entity_->max_rows());
    // The plain-text layout measures its document in lines.
    const int lines = static_cast<int>(document()->documentLayout()->documentSize().height());
    return std::clamp(lines, low, high);
}

void AreaInput::fit_rows() {
    const int lines = static_cast<int>(document()->documentLayout()->documentSize().height());
    // This is the same upper limit as in shown_rows; the two must agree, or the scroll bar would
    // appear at the wrong row count.
    const int high = std::max(std::max(1, entity_->min_rows()), entity_->max_rows());
    setVerticalScrollBarPolicy(lines > high ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    updateGeometry();
}

QSize AreaInput::sizeHint() const {
    QSize size = QPlainTextEdit::sizeHint();
    if (!limits_rows()) return size;
    // For example, 3 rows with a line spacing of 16.4 and a document margin of 4 need 3 * 17 + 8 +
    // 1 = 60, plus the chrome.
    const QFontMetricsF metrics(document()->defaultFont());
    // Lines are laid out at whole pixels; one spare pixel keeps the last line from scrolling.
    const qreal text =
        shown_rows() * std::ceil(metrics.lineSpacing()) + 2 * document()->documentMargin() + 1;
    // Until the first resize has measured the chrome, the frame on both sides serves as an
    // estimate.
    const int chrome = chrome_ >= 0 ? chrome_ : 2 * frameWidth();
    size.setHeight(static_cast<int>(std::ceil(text)) + chrome);
    return size;
}

QSize AreaInput::minimumSizeHint() const {
    QSize size = QPlainTextEdit::minimumSizeHint();
    // The minimum equals the preferred height, so a layout cannot squeeze the field below its
    // rows.
    if (limits_rows()) size.setHeight(sizeHint().height());
    return size;
}

void AreaInput::keyPressEvent(QKeyEvent* event) {
    // Plain Enter goes on to the base class, which inserts a line break; only Ctrl+Enter is
    // reported to the entity.
    if (is_enter(event) && enter_of(event) == TextInput::Enter::WithCtrl) {
        event->accept();
        pressed_enter(TextInput::Enter::WithCtrl);
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void AreaInput::showEvent(QShowEvent* event) {
    QPlainTextEdit::showEvent(event);
    focus_if_asked(this);
}

void AreaInput::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    if (!limits_rows()) return;
    const int chrome = height() - viewport()->height();
    // The geometry is updated only when the chrome has changed; doing it on every resize could
    // keep the layout going round.
    if (chrome != chrome_) {
        chrome_ = chrome;
        updateGeometry();
    }
}

void AreaInput::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    // The document measures itself in lines, so a new font or style can change the pixel height
    // without documentSizeChanged firing. The layout has to be told here.
    if (limits_rows() &&
        (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)) {
        updateGeometry();
    }
}

void AreaInput::show_text(const std::string& text) {
    const QString value = QString::fromStdString(text);
    // setPlainText resets the caret and the undo history, so equal text is skipped, as when the
    // user's own edit comes back from the entity.
    if (toPlainText() == value) return;
    // textChanged fires inside setPlainText, so the flag needs to be set only around that call.
    setting_ = true;
    setPlainText(value);
    setting_ = false;
}

void AreaInput::show_placeholder(const std::string& placeholder) {
    setPlaceholderText(QString::fromStdString(placeholder));
}

}  // namespace ui_kit::qt
