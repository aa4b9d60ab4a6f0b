#include "platform/ui_kit/qt/leaf_widgets.h"

#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QTransform>

#include "platform/ui_kit/qt/paint_cache.h"
#include "platform/ui_kit/qt/style_sheet.h"
#include "platform/ui_kit/theme.h"

namespace ui_kit::qt {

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
    const bool was_anywhere = anywhere_;
    setText(text);
    if (this->font() != font) setFont(font);
    tint_ = std::move(tint);
    ellipsis_ = ellipsis;
    anywhere_ = wrap && anywhere && !ellipsis;
    if (anywhere_ != was_anywhere) updateGeometry();
    setWordWrap(wrap && !ellipsis);
    setAlignment(align | Qt::AlignVCenter);
    refresh_tint();
}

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

QSize with_margins(QSize size, const QMargins& m) {
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

}  // namespace

// Text that breaks anywhere asks for its whole length on one line, and can be as narrow as its
// widest character; its height then follows the width it is given.
QSize TextWidget::sizeHint() const {
    if (!anywhere_) return QLabel::sizeHint();
    const QSize natural =
        fontMetrics().boundingRect(QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), 0, text()).size();
    return with_margins(natural.expandedTo(QSize(0, fontMetrics().height())), contentsMargins());
}

QSize TextWidget::minimumSizeHint() const {
    if (anywhere_) {
        const QMargins m = contentsMargins();
        const int natural = sizeHint().width() - m.left() - m.right();
        return with_margins(
            QSize(std::min(fontMetrics().maxWidth(), natural), fontMetrics().height()), m);
    }
    QSize size = QLabel::minimumSizeHint();
    if (ellipsis_) size.setWidth(0);
    return size;
}

int TextWidget::heightForWidth(int width) const {
    if (!anywhere_) return QLabel::heightForWidth(width);
    const QMargins m = contentsMargins();
    const int inner = std::max(1, width - m.left() - m.right());
    const QRect bound = fontMetrics().boundingRect(QRect(0, 0, inner, QWIDGETSIZE_MAX),
                                                   Qt::TextWrapAnywhere, text());
    return std::max(bound.height(), fontMetrics().height()) + m.top() + m.bottom();
}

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
    p.drawText(area, static_cast<int>(alignment()),
               fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}

void IconWidget::configure(const std::string& name, int size, Tint tint) {
    name_ = name;
    size_ = size;
    tint_ = std::move(tint);
    setFixedSize(size, size);
    update();
}

void IconWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPixmap pixmap =
        tinted_icon(name_, size_, p.device()->devicePixelRatioF(), tint_.current());
    if (!pixmap.isNull()) p.drawPixmap(0, 0, pixmap);
}

SpinnerWidget::SpinnerWidget(QWidget* parent) : QWidget(parent) {
    timer_.setInterval(50);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void SpinnerWidget::configure(int size, Tint tint) {
    setFixedSize(size, size);
    tint_ = std::move(tint);
    update();
}

void SpinnerWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = std::max(1.5, width() / 8.0);
    const QRectF r = QRectF(rect()).adjusted(w, w, -w, -w);
    QColor faint = tint_.current();
    faint.setAlphaF(0.25);
    p.setPen(QPen(faint, w, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(r);
    p.setPen(QPen(tint_.current(), w, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(r, -angle_ * 16, 90 * 16);
}

void SpinnerWidget::showEvent(QShowEvent* event) {
    timer_.start();
    QWidget::showEvent(event);
}

void SpinnerWidget::hideEvent(QHideEvent* event) {
    timer_.stop();
    QWidget::hideEvent(event);
}

void ImageWidget::configure(std::shared_ptr<const Image> image, qreal radius) {
    if (image_ != image || radius_ != radius) update();
    image_ = std::move(image);
    radius_ = radius;
}

void ImageWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    draw_image(p, QRectF(rect()), image_, radius_);
}

namespace {

class QtPainter : public Painter {
public:
    explicit QtPainter(QPainter& p) : p_(p) {}
    void fill_rect(float x, float y, float w, float h, Color c) override {
        p_.fillRect(QRectF(x, y, w, h), to_qcolor(c));
    }

private:
    QPainter& p_;
};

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

void CanvasWidget::paintEvent(QPaintEvent*) {
    if (!node_ || !node_->props.paint) return;
    QPainter p(this);
    QtPainter adaptor(p);
    node_->props.paint(adaptor, static_cast<float>(width()), static_cast<float>(height()),
                       static_cast<float>(p.device()->devicePixelRatioF()));
}

ButtonWidget::ButtonWidget(Dispatch& dispatch, QWidget* parent)
    : QPushButton(parent), dispatch_(dispatch) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QObject::connect(this, &QPushButton::clicked, this, [this] {
        if (!node_ || node_->props.busy || !node_->props.on_click) return;
        const Handler handler = node_->props.on_click;
        dispatch_.run(handler);
    });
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
    if (property("uk_variant").toByteArray() != variant ||
        property("uk_size").toByteArray() != size) {
        setProperty("uk_variant", variant);
        setProperty("uk_size", size);
        style()->unpolish(this);
        style()->polish(this);
    }
    setEnabled(e.enabled && !e.busy);
    if (e.busy) {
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
        setIcon(QIcon());
        return;
    }
    const int size = static_cast<int>(e.icon_size);
    const qreal scale = devicePixelRatioF();
    QIcon icon;
    QPixmap normal = tinted_icon(name, size, scale, button_foreground(e.variant, true));
    QPixmap disabled = tinted_icon(name, size, scale, button_foreground(e.variant, false));
    if (e.busy && !disabled.isNull()) {
        QTransform rotate;
        rotate.rotate(busy_angle_);
        const qreal dpr = disabled.devicePixelRatio();
        QPixmap turned = disabled.transformed(rotate, Qt::SmoothTransformation);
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

void ButtonWidget::rebuild_menu() {
    const Element& e = node_->props;
    std::vector<std::pair<std::string, std::string>> wanted;
    for (const auto& item : e.menu) wanted.emplace_back(item.id, item.label);
    if (wanted == menu_shown_) return;
    menu_shown_ = wanted;
    if (QMenu* old = menu()) {
        setMenu(nullptr);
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
        QObject::connect(action, &QAction::triggered, this, [this, i] {
            if (!node_ || i >= node_->props.menu.size()) return;
            const Handler handler = node_->props.menu[i].on_click;
            if (handler) dispatch_.run(handler);
        });
    }
    setMenu(m);
}

BoundInput::BoundInput(Dispatch& dispatch, std::shared_ptr<TextInput> entity)
    : dispatch_(dispatch), entity_(std::move(entity)) {
    entity_->bind(this);
}

BoundInput::~BoundInput() {
    if (entity_->binding() == this) entity_->bind(nullptr);
}

void BoundInput::edited(const std::string& text) {
    entity_->user_edited(text);
    if (node_ && node_->props.on_change) {
        const TextHandler handler = node_->props.on_change;
        dispatch_.run([&] { handler(text); });
    }
}

LineInput::LineInput(Dispatch& dispatch, std::shared_ptr<TextInput> entity, QWidget* parent)
    : QLineEdit(parent), BoundInput(dispatch, std::move(entity)) {
    setText(QString::fromStdString(entity_->text()));
    setPlaceholderText(QString::fromStdString(entity_->placeholder()));
    if (entity_->masked()) setEchoMode(QLineEdit::Password);
    QObject::connect(this, &QLineEdit::textEdited, this,
                     [this](const QString& text) { edited(text.toStdString()); });
}

void LineInput::show_text(const std::string& text) {
    const QString value = QString::fromStdString(text);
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
    // textChanged also fires for the program's own setPlainText; only the user's edits count.
    QObject::connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!setting_) edited(toPlainText().toStdString());
    });
}

void AreaInput::show_text(const std::string& text) {
    const QString value = QString::fromStdString(text);
    if (toPlainText() == value) return;
    setting_ = true;
    setPlainText(value);
    setting_ = false;
}

void AreaInput::show_placeholder(const std::string& placeholder) {
    setPlaceholderText(QString::fromStdString(placeholder));
}

}  // namespace ui_kit::qt
