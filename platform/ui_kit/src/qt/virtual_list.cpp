/*
 * Shows a long list while holding widgets only for the rows in view. RowModel gives QListView just
 * a row count and one height, enough to work out the scroll range; the visible content is a
 * renderer node per row, set as that index's widget. Scrolling, resizing and geometry changes lead
 * to sync_rows(false), which adds and drops rows, while configure ends in sync_rows(true), which
 * also refreshes the kept ones. Nothing is built until set_node has supplied a node.
 */
#include "platform/ui_kit/src/qt/virtual_list.h"

#include <QPointer>
#include <QScrollBar>

#include "platform/ui_kit/src/qt/renderer.h"

namespace ui_kit::qt {

QVariant RowModel::data(const QModelIndex& index, int role) const {
    if (role == Qt::SizeHintRole && index.isValid()) return QSize(1, row_height_);
    return {};
}

// The model's ranges are inclusive: growing from 3 to 5 inserts rows 3 to 4, shrinking from 5 to 3
// removes the same two. An equal count signals nothing.
void RowModel::set_count(int count) {
    if (count > count_) {
        beginInsertRows(QModelIndex(), count_, count - 1);
        count_ = count;
        endInsertRows();
    } else if (count < count_) {
        beginRemoveRows(QModelIndex(), count, count_ - 1);
        count_ = count;
        endRemoveRows();
    }
}

void RowModel::set_row_height(int height) {
    height = std::max(1, height);
    if (height == row_height_) return;
    row_height_ = height;
    if (count_ > 0) emit dataChanged(index(0), index(count_ - 1), {Qt::SizeHintRole});
}

VirtualList::VirtualList(Renderer& renderer, QWidget* parent)
    : QListView(parent), renderer_(renderer) {
    setModel(&model_);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    // Makes the scroll bar's value a pixel offset, which sync_rows relies on when it divides by
    // the row height.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    QObject::connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // A move made by updateGeometries sets syncing_ and is not recorded, as it came from the
        // scroll state itself.
        if (node_ && node_->props.scroll && !syncing_) {
            node_->props.scroll->record(0, static_cast<float>(value));
        }
        sync_rows(false);
    });
}

VirtualList::~VirtualList() {
    // Only detaches the nodes; the row widgets are children of the viewport and go with it.
    for (auto& [index, row] : rows_) renderer_.release(*row);
}

void VirtualList::configure() {
    if (!node_) return;
    const Element& e = node_->props;
    model_.set_row_height(static_cast<int>(e.row_height));
    model_.set_count(static_cast<int>(e.row_count));
    // Rows beyond a shrunk count were removed with their model rows.
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (it->first >= static_cast<int>(e.row_count)) {
            QPointer<QWidget> widget = it->second->widget;
            renderer_.release(*it->second);
            if (widget) widget->deleteLater();
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
    // Applies each scroll_to once. User scrolling goes through record, which leaves moves() alone,
    // so a later render does not count it as a move by the program.
    if (const auto& scroll = e.scroll; scroll && scroll->moves() != node_->scroll_moves_seen) {
        node_->scroll_moves_seen = scroll->moves();
        verticalScrollBar()->setValue(static_cast<int>(scroll->y()));
    }
    sync_rows(true);
}

void VirtualList::updateGeometries() {
    QListView::updateGeometries();
    // The range is known only now; a position kept from an earlier page is applied once it fits.
    if (node_ && node_->props.scroll) {
        const int wanted = static_cast<int>(node_->props.scroll->y());
        // setValue would clamp a position beyond the maximum, so it waits for a later call with a
        // larger range.
        if (verticalScrollBar()->value() != wanted && wanted <= verticalScrollBar()->maximum()) {
            syncing_ = true;
            verticalScrollBar()->setValue(wanted);
            syncing_ = false;
        }
    }
    sync_rows(false);
}

void VirtualList::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    sync_rows(false);
}

// Releases the node while its widget still exists, then takes the widget off the index. It is
// hidden at once because deleteLater acts only when control returns to the event loop. The caller
// erases the map entry.
void VirtualList::drop_row(int index, Node& row) {
    QPointer<QWidget> widget = row.widget;
    renderer_.release(row);
    setIndexWidget(model_.index(index), nullptr);
    if (widget) {
        widget->hide();
        widget->deleteLater();
    }
}

void VirtualList::sync_rows(bool rebuild) {
    // Placing or removing widgets can lead back here through layout; in_sync_ stops the nested
    // call from changing rows_ during the loops.
    if (!node_ || !node_->props.row || in_sync_) return;
    in_sync_ = true;
    const int count = model_.rowCount(QModelIndex());
    const int height = std::max(1, static_cast<int>(node_->props.row_height));
    int first = 0;
    // With no rows the range stays 0 to -1: the first loop drops every widget and the second does
    // not run.
    int last = -1;
    if (count > 0) {
        const int top = verticalScrollBar()->value();
        first = std::clamp(top / height, 0, count - 1);
        // The -1 makes the last pixel inclusive. With 20px rows, top 50 and a 100px viewport,
        // first is 50 / 20 = 2 and last is 149 / 20 = 7.
        last = std::clamp((top + viewport()->height() - 1) / height, first, count - 1);
    }
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (it->first < first || it->first > last) {
            drop_row(it->first, *it->second);
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
    const Inherited inherited = node_->inherited;
    for (int i = first; i <= last; ++i) {
        auto it = rows_.find(i);
        if (it != rows_.end()) {
            if (!rebuild) continue;
            Element row = node_->props.row(static_cast<std::size_t>(i));
            if (renderer_.can_update(*it->second, row)) {
                renderer_.update(*it->second, std::move(row), inherited, Direction::Column);
                continue;
            }
            // The new element cannot reuse these widgets, so the row is dropped and made afresh
            // below.
            drop_row(i, *it->second);
            rows_.erase(it);
        }
        auto node = renderer_.create(node_->props.row(static_cast<std::size_t>(i)), viewport(),
                                     inherited, Direction::Column);
        setIndexWidget(model_.index(i), node->widget);
        rows_.emplace(i, std::move(node));
    }
    in_sync_ = false;
}

}  // namespace ui_kit::qt
