// Internal to the renderer: the widgets of the leaf element kinds.
#pragma once

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>

#include "platform/ui_kit/src/qt/box_widget.h"
#include "platform/ui_kit/src/qt/node.h"
#include "platform/ui_kit/src/text_input.h"

namespace ui_kit::qt {

// How a text or icon is coloured: its own colour, or the hover colour of an ancestor box while
// the pointer is over that box.
struct Tint {
    QColor base;
    QPointer<BoxWidget> hover_source;
    QColor current() const;
};

// Plain text (never rich text: texts from outside must not be read as markup).
class TextWidget : public QLabel, public Tinted {
public:
    explicit TextWidget(QWidget* parent);
    // `anywhere`: wrapped lines may break between any two characters.
    void configure(const QString& text, const QFont& font, Tint tint, bool wrap, bool ellipsis,
                   Qt::Alignment align, bool anywhere = false);
    void refresh_tint() override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Tint tint_;
    bool ellipsis_ = false;
    bool anywhere_ = false;
};

class IconWidget : public QWidget, public Tinted {
public:
    explicit IconWidget(QWidget* parent) : QWidget(parent) {}
    void configure(const std::string& name, int size, Tint tint);
    void refresh_tint() override { update(); }
    const std::string& name() const { return name_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string name_;
    int size_ = 16;
    Tint tint_;
};

// A rotating arc; it only animates while shown.
class SpinnerWidget : public QWidget, public Tinted {
public:
    explicit SpinnerWidget(QWidget* parent);
    void configure(int size, Tint tint);
    void refresh_tint() override { update(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer timer_;
    int angle_ = 0;
    Tint tint_;
};

class ImageWidget : public QWidget {
public:
    explicit ImageWidget(QWidget* parent) : QWidget(parent) {}
    void configure(std::shared_ptr<const Image> image, qreal radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<const Image> image_;
    qreal radius_ = 0;
};

class CanvasWidget : public QWidget {
public:
    explicit CanvasWidget(QWidget* parent) : QWidget(parent) {}
    void set_node(Node* node) { node_ = node; }
    // Follows the pointer as the node asks, and asks for a repaint unless the node names the
    // source already painted.
    void configure();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Node* node_ = nullptr;
    std::shared_ptr<const void> painted_;
    std::optional<Point> pointer_;
};

class ButtonWidget : public QPushButton {
public:
    ButtonWidget(Dispatch& dispatch, QWidget* parent);
    void set_node(Node* node) { node_ = node; }
    // Re-reads label, icon, variant, size, busy state and menu from the node.
    void configure();

private:
    void update_icon();
    void rebuild_menu();

    // What the icon shown was made of.
    struct IconKey {
        std::string name;
        int size = 0;
        qreal scale = 1;
        QRgb normal = 0;
        QRgb disabled = 0;
        int angle = 0;
        bool operator==(const IconKey&) const = default;
    };

    Dispatch& dispatch_;
    Node* node_ = nullptr;
    QTimer busy_timer_;
    int busy_angle_ = 0;
    std::optional<IconKey> icon_shown_;
    std::vector<std::pair<std::string, std::string>> menu_shown_;
};

// The radios of a radio group, one per option, in one exclusive group.
class RadioGroupWidget : public QWidget {
public:
    RadioGroupWidget(Dispatch& dispatch, QWidget* parent);
    void set_node(Node* node) { node_ = node; }
    // Re-reads the options, their ids, the direction, the gap and the selection from the node.
    void configure();

private:
    void chosen(int index);

    Dispatch& dispatch_;
    Node* node_ = nullptr;
    QButtonGroup group_;
    std::vector<QRadioButton*> radios_;
};

// What both input widgets share: the entity they show, bound while the widget lives, and the
// node whose change handler hears the user's edits.
class BoundInput : public TextInput::Binding {
public:
    BoundInput(Dispatch& dispatch, std::shared_ptr<TextInput> entity);
    ~BoundInput() override;
    void set_node(Node* node) { node_ = node; }
    TextInput* entity() const { return entity_.get(); }

protected:
    // Hands a user's edit to the entity's subscribers, then to the element's handler.
    void edited(const std::string& text);
    // Hands an Enter key to the entity's subscribers.
    void pressed_enter(TextInput::Enter key);
    // Focuses `self` now when shown, else when it is first shown.
    void focus_widget(QWidget* self);
    void focus_if_asked(QWidget* self);

    Dispatch& dispatch_;
    std::shared_ptr<TextInput> entity_;
    Node* node_ = nullptr;
    bool focus_on_show_ = false;
};

// Single-line input. Without undo (masked, or asked for) every edit starts a fresh history.
class LineInput : public QLineEdit, public BoundInput {
public:
    LineInput(Dispatch& dispatch, std::shared_ptr<TextInput> entity, QWidget* parent);
    void show_text(const std::string& text) override;
    void show_placeholder(const std::string& placeholder) override;
    void take_focus() override { focus_widget(this); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void forget_history();
};

// Multi-line input; Tab moves the focus on rather than typing a tab. With row limits its
// height follows its lines.
class AreaInput : public QPlainTextEdit, public BoundInput {
public:
    AreaInput(Dispatch& dispatch, std::shared_ptr<TextInput> entity, QWidget* parent);
    void show_text(const std::string& text) override;
    void show_placeholder(const std::string& placeholder) override;
    void take_focus() override { focus_widget(this); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool limits_rows() const { return entity_->min_rows() > 0 || entity_->max_rows() > 0; }
    // The rows shown for the current lines, within the limits.
    int shown_rows() const;
    void fit_rows();

    bool setting_ = false;
    // What the widget adds around its viewport (frame, padding), known once laid out.
    int chrome_ = -1;
};

}  // namespace ui_kit::qt
