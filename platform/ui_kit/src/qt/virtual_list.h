// Internal to the renderer: a list of fixed-height rows backed by an item model, of which only
// the rows in view exist as widgets.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <map>
#include <memory>

#include "platform/ui_kit/src/qt/node.h"

namespace ui_kit::qt {

class Renderer;

class RowModel : public QAbstractListModel {
public:
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : count_; }
    QVariant data(const QModelIndex& index, int role) const override;
    // Grows or shrinks at the end, so rows that stay keep their widgets.
    void set_count(int count);
    void set_row_height(int height);

private:
    int count_ = 0;
    int row_height_ = 1;
};

class VirtualList : public QListView {
public:
    VirtualList(Renderer& renderer, QWidget* parent);
    ~VirtualList() override;
    void set_node(Node* node) { node_ = node; }
    // Takes the node's count, height and row builder; rebuilds the rows in view.
    void configure();
    // The rows that exist as widgets now.
    std::size_t live_rows() const { return rows_.size(); }

protected:
    void updateGeometries() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Makes widgets for the rows in view and drops the others; `rebuild` also updates the kept
    // rows from the row builder.
    void sync_rows(bool rebuild);
    void drop_row(int index, Node& row);

    Renderer& renderer_;
    Node* node_ = nullptr;
    RowModel model_;
    std::map<int, std::unique_ptr<Node>> rows_;
    bool syncing_ = false;
    bool in_sync_ = false;
};

}  // namespace ui_kit::qt
