// A list that a page shares with the model's page state instead of copying it.
#pragma once

#include <memory>
#include <utility>
#include <vector>

namespace velmarin_desktop::ui {

// Equal when both refer to the same list, else when their items are equal: a stack whose page
// still holds the model's list compares in constant time however long the list is.
template <class T>
class SharedList {
public:
    SharedList() : items_(empty()) {}
    explicit SharedList(std::vector<T> items)
        : items_(std::make_shared<const std::vector<T>>(std::move(items))) {}
    explicit SharedList(std::shared_ptr<const std::vector<T>> items)
        : items_(items ? std::move(items) : empty()) {}

    const std::vector<T>& items() const { return *items_; }
    const std::shared_ptr<const std::vector<T>>& shared() const { return items_; }
    std::size_t size() const { return items_->size(); }
    bool empty_list() const { return items_->empty(); }

    friend bool operator==(const SharedList& a, const SharedList& b) {
        return a.items_ == b.items_ || *a.items_ == *b.items_;
    }

private:
    static const std::shared_ptr<const std::vector<T>>& empty() {
        static const auto none = std::make_shared<const std::vector<T>>();
        return none;
    }
    std::shared_ptr<const std::vector<T>> items_;
};

}  // namespace velmarin_desktop::ui
