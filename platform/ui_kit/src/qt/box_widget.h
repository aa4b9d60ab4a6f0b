// Internal to the renderer: the widget of a box element, and the flow layout of wrapping rows.
#pragma once

#include <QLayout>
#include <QPainter>
#include <QScrollArea>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui_kit/src/qt/node.h"

namespace ui_kit::qt {

// A widget whose colour follows the hover of an ancestor box (texts, icons, spinners).
class Tinted {
public:
    virtual ~Tinted() = default;
    virtual void refresh_tint() = 0;
};

// Paints the box's background, border and radius, keeps its hover state, sends its clicks and
// places its absolutely positioned children over itself.
class BoxWidget : public QWidget {
public:
    BoxWidget(Dispatch& dispatch, QWidget* parent);
    void set_node(Node* node) { node_ = node; }
    Node* node() const { return node_; }

    // Re-reads the node's style: repaint, cursor, mouse and focus behaviour. Returns whether
    // the look changed (and a repaint was asked for).
    bool restyle();
    bool hovered() const { return hovered_; }
    // The hover text colour while hovered, for the texts inside.
    std::optional<QColor> hover_text() const;
    // Lays the absolute children over the box and applies percentage limits to every child.
    void place_children();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool takes_mouse() const;
    // Whether the box keeps a hover state: for a hover style or as a hover group.
    bool tracks_hover() const;
    void set_hovered(bool hovered);

    Dispatch& dispatch_;
    Node* node_ = nullptr;
    // The style last painted: an update that keeps it asks for no repaint.
    std::optional<Style> painted_;
    bool hovered_ = false;
    bool pressed_ = false;
};

// The widget property naming the hover group that reveals a widget.
inline constexpr const char* kRevealedBy = "uk_revealed_by";

// Makes `w` follow the hover group `group` (none when empty): shown only while the nearest
// enclosing box of that group is hovered, its space kept while hidden.
void sync_reveal(QWidget* w, const std::string& group);

// Paints a box's background, border and corners into `rect`.
void paint_box(QPainter& painter, const QRectF& rect, const Style& style, bool hovered);

// A scroll area whose preferred size is its content's, so a scrolling card grows with its
// content up to the limits its parent sets and only then scrolls. It paints the box's
// background and border itself, so they stay in place while the content scrolls.
class ScrollBox : public QScrollArea {
public:
    explicit ScrollBox(QWidget* parent);
    void set_node(Node* node) { node_ = node; }
    // Keeps the border around the viewport, outside what scrolls.
    void set_border(QMargins border) { setViewportMargins(border); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    // The area's own size follows its content: a card that grows in an update grows on screen
    // instead of keeping its old height and scrolling. Its bar showing or going changes the
    // width its content gets, and so the height asked for.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Node* node_ = nullptr;
};

// Lays items out left to right, starting a new line when the next item does not fit.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent) : QLayout(parent) {}
    ~FlowLayout() override;
    void set_gap(int gap) { gap_ = gap; }
    void addItem(QLayoutItem* item) override { items_.push_back(item); }
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;

private:
    int arrange(const QRect& rect, bool apply) const;
    std::vector<QLayoutItem*> items_;
    int gap_ = 0;
};

}  // namespace ui_kit::qt
