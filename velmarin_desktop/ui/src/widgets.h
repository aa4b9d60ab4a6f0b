// The small building blocks that every page and popup uses, so that titles, hints, notes,
// badges, labels, segmented choices, cards, panels, table heads, asset icons, memo fields and
// the saved-file line look the same everywhere. Each returns a new element and keeps no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/src/assert.h"
#include "platform/ui_kit/src/element.h"
#include "velmarin_desktop/src/ui/account.h"

namespace velmarin::widgets {

// One column of a table head: its label, a fixed width (none: an equal share of what is left)
// and whether its content is flush right.
struct Column {
    std::string label;
    std::optional<float> width;
    bool right = false;
};

// The id of one segment of a segmented control: its name and its index.
struct SegmentId {
    std::string name;
    std::size_t index = 0;
};

// A popup's title row: the icon in an accent tile, then the title.
ui_kit::Element modal_title(std::string_view icon, std::string_view title);
// One muted line of small text.
ui_kit::Element hint(std::string_view text);
// A bordered callout with an icon: red with "circle-x" when `danger`, amber with
// "triangle-alert" otherwise.
ui_kit::Element note(bool danger, std::string_view text);
// A fully rounded badge; callers may add children after the text.
ui_kit::Element pill(std::string_view text);
// A small upper-case label above a section.
ui_kit::Element kicker(std::string_view text);
// A layer covering its parent, dimming it and taking every mouse event, with `child` centred.
ui_kit::Element overlay(ui_kit::Element child);
// One segment of a segmented control; the caller attaches the click.
ui_kit::Element segment(const SegmentId& id, std::string_view label, bool selected);
// The asset's icon at `size`, or a round placeholder with the "coins" icon.
ui_kit::Element asset_icon(std::shared_ptr<const ui_kit::Image> image, float size);
// The memo block: its heading row and the input, disabled unless `editable`.
ui_kit::Element memo_field(std::shared_ptr<ui_kit::TextInput> input, bool editable);
// An empty popup card of `width` pixels, id "modal-card-" and the width as a whole number.
ui_kit::Element modal_card(float width);
// The header row of a table.
ui_kit::Element table_head(const std::vector<Column>& columns);
// The display name of an account kind.
std::string any_account_label(const velmarin_desktop::ui::AnyAccount& account);
// The height of every row of the history and address tables.
inline constexpr float kTableRowHeight = 42;

// The frame of one clickable table row: `kTableRowHeight` high, its cells centred, a separator
// above every row but the first, the accent tint and the hand while the pointer is over it.
ui_kit::Element table_row(std::string id, std::size_t index);

// A virtualised table over a list the page shares with the model: the rows' function keeps a
// second reference to that list, so nothing is copied per render, and `build` makes only the
// rows that come into view, from a reference to the row.
template <class Row>
ui_kit::Element shared_rows(std::string id, std::shared_ptr<const std::vector<Row>> rows,
                            std::function<ui_kit::Element(std::size_t, const Row&)> build,
                            std::shared_ptr<ui_kit::ScrollState> scroll) {
    const std::size_t count = rows->size();
    return ui_kit::list(
        std::move(id), count, kTableRowHeight,
        [rows = std::move(rows), build = std::move(build)](std::size_t index) {
            VM_ASSERT(index < rows->size(), "a table row index lies outside its list");
            return build(index, (*rows)[index]);
        },
        std::move(scroll));
}

// A table cell of fixed `width` whose one line of text is cut with "…", flush right when `right`.
ui_kit::Element table_cell(std::string text, float width, std::uint32_t tone, bool right = false,
                           bool monospace = false);

// The text with a zero-width space after each character, so that a label may break it anywhere:
// an address or a transaction id is one long word, and unbroken it would widen its card past the
// window. Copy the text itself, never this form.
std::string breakable(std::string_view text);

// A display form of an id: an ASCII id longer than 16 bytes as its first 8 characters, "…" and
// its last 8; any other id whole.
std::string short_id(std::string_view id);

// An empty bordered section.
ui_kit::Element panel();
// The line that shows where a file was saved.
ui_kit::Element saved_to(std::string_view path);

}  // namespace velmarin::widgets
