// The declarative element tree: plain data that pages and widgets return and that the renderer
// turns into widgets. Nothing here touches the toolkit, so a page is a pure function that tests
// can call and inspect without a display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui_kit/src/color.h"
#include "platform/ui_kit/src/image.h"
#include "platform/ui_kit/src/scroll_state.h"
#include "platform/ui_kit/src/text_input.h"

namespace ui_kit {

enum class Kind : std::uint8_t {
    Box,         // flex container; scrolls when its overflow says so
    Text,        // plain text, never interpreted as markup
    Icon,        // a named line icon of the kit's icon set
    Image,       // a decoded image (SVG, PNG, JPEG, WebP, GIF, BMP)
    Button,      // label and/or icon; may open a menu
    Input,       // single- or multi-line text input bound to a TextInput entity
    Select,      // one choice of a list of options
    Checkbox,    // a checked flag with a label
    RadioGroup,  // one choice of a list of labelled radios, or none
    Spinner,     // busy indicator
    List,        // virtualised list of fixed-height rows
    Canvas,      // painted by a callback
    Scrollbar,   // names the bar of the scroll state it shares with a scrolling box or list
};

enum class Direction : std::uint8_t { Row, Column };
enum class Align : std::uint8_t { Stretch, Start, Center, End, Baseline };
enum class Justify : std::uint8_t { Start, Center, End, Between };
enum class Overflow : std::uint8_t { Visible, Hidden, Scroll };
enum class Cursor : std::uint8_t { Default, Pointer };
enum class FontFamily : std::uint8_t { Default, Mono };
enum class TextAlign : std::uint8_t { Start, Center, End };
enum class ButtonVariant : std::uint8_t { Primary, Outlined, Flat, Danger };
enum class ButtonSize : std::uint8_t { Small, Medium, Large };

// A length in logical pixels, or a percentage of the parent's inner size.
struct Length {
    float value = 0;
    bool percent = false;
    bool operator==(const Length&) const = default;
};
constexpr Length px(float value) {
    return Length{value, false};
}
constexpr Length pct(float value) {
    return Length{value, true};
}

struct Edges {
    float top = 0;
    float right = 0;
    float bottom = 0;
    float left = 0;
    bool operator==(const Edges&) const = default;
    bool empty() const { return top == 0 && right == 0 && bottom == 0 && left == 0; }
};
constexpr Edges all(float v) {
    return Edges{v, v, v, v};
}
constexpr Edges xy(float x, float y) {
    return Edges{y, x, y, x};
}

// Text properties; unset ones are inherited from the nearest ancestor that sets them, and at the
// root from the theme.
struct TextStyle {
    std::optional<Color> color;
    std::optional<float> size;
    std::optional<int> weight;
    std::optional<FontFamily> family;
    bool operator==(const TextStyle&) const = default;
};

// What changes while the pointer is over the element. A text colour here reaches the texts and
// icons inside that do not set their own.
struct HoverStyle {
    std::optional<Color> background;
    std::optional<Color> border_color;
    std::optional<Color> text_color;
    bool operator==(const HoverStyle&) const = default;
};

struct Style {
    Direction direction = Direction::Column;
    float gap = 0;
    bool wrap = false;
    Edges padding;
    Align align_items = Align::Stretch;
    std::optional<Align> align_self;
    Justify justify = Justify::Start;
    float grow = 0;
    bool shrink = true;
    std::optional<Length> width, height;
    std::optional<Length> min_width, min_height, max_width, max_height;
    std::optional<Color> background;
    Edges border;
    std::optional<Color> border_color;
    float radius = 0;
    TextStyle text;
    bool text_wrap = true;
    // Wrapped text may break between any two characters, not only at spaces, so a long
    // unbroken text (a transaction id, an address) wraps in place of widening its parent.
    bool break_anywhere = false;
    bool ellipsis = false;
    TextAlign text_align = TextAlign::Start;
    Overflow overflow_x = Overflow::Visible;
    Overflow overflow_y = Overflow::Visible;
    // Covers the parent (all four insets 0), above the parent's other children, outside its
    // layout.
    bool absolute = false;
    // Takes every mouse event over its area, so nothing beneath reacts. A blocking absolute box
    // is also a focus trap: Tab stays inside the last one.
    bool blocks_mouse = false;
    Cursor cursor = Cursor::Default;
    std::optional<HoverStyle> hover;
    bool operator==(const Style&) const = default;
};

using Handler = std::function<void()>;
using TextHandler = std::function<void(const std::string&)>;
using IndexHandler = std::function<void(std::size_t)>;
using ToggleHandler = std::function<void(bool)>;

struct MenuItem {
    std::string id;
    std::string label;
    std::string icon;
    Handler on_click;
};

struct Point {
    float x = 0;
    float y = 0;
    bool operator==(const Point&) const = default;
};

// Where painted text sits against the point it is painted at, along one axis: the point is its
// start (left, top), its middle or its end (right, bottom). Vertically the line's height counts,
// not the ink of its glyphs, so texts of one size painted at one y line up.
enum class Anchor : std::uint8_t { Start, Center, End };

// Where a canvas paints; coordinates are logical pixels from the canvas's top left. A painter
// that only fills rectangles (a recorder in a test) may leave the rest as they are: they then
// paint nothing, measure nothing and see no pointer.
class Painter {
public:
    virtual ~Painter() = default;
    virtual void fill_rect(float x, float y, float width, float height, Color color) = 0;
    // A straight line `width` logical pixels thick.
    virtual void line(float /*x1*/, float /*y1*/, float /*x2*/, float /*y2*/, float /*width*/,
                      Color /*color*/) {}
    // One line of plain text, never markup. Unset parts of the style are the theme's.
    virtual void text(float /*x*/, float /*y*/, std::string_view /*content*/,
                      const TextStyle& /*style*/, Anchor /*horizontal*/, Anchor /*vertical*/) {}
    // How wide `text` paints the content in the style.
    virtual float text_width(std::string_view /*content*/, const TextStyle& /*style*/) { return 0; }
    // Keeps what is painted next inside the rectangle, and inside every limit pushed before it,
    // until the matching pop.
    virtual void push_clip(float /*x*/, float /*y*/, float /*width*/, float /*height*/) {}
    virtual void pop_clip() {}
    // Where the pointer is over a canvas that follows it (`follow_pointer`), in the canvas's
    // coordinates; none while it is elsewhere.
    virtual std::optional<Point> pointer() const { return std::nullopt; }
};
// Paints the canvas of the given logical size; `scale` is the device pixels per logical pixel.
using PaintFn = std::function<void(Painter&, float width, float height, float scale)>;

struct Element;
using RowFn = std::function<Element(std::size_t index)>;

// One node of the tree. Which members matter depends on `kind`; the rest stay empty. The id
// becomes the widget's object name and, with the position among siblings, says which widget of
// the previous tree an element updates.
struct Element {
    Kind kind = Kind::Box;
    std::string id;
    Style style;
    std::string text;  // Text, Button and Checkbox label, Select placeholder
    std::string icon;  // Icon, Button
    float icon_size = 16;
    std::string tooltip;
    bool enabled = true;
    bool busy = false;     // Button: shows a spinner and takes no clicks
    bool checked = false;  // Checkbox
    ButtonVariant variant = ButtonVariant::Outlined;
    ButtonSize button_size = ButtonSize::Medium;
    std::shared_ptr<const Image> image;
    std::shared_ptr<TextInput> input;
    std::shared_ptr<ScrollState> scroll;
    std::vector<std::string> options;
    // RadioGroup: the name of each radio, in place of element_id(id, i) (missing ones keep it).
    std::vector<std::string> option_ids;
    std::optional<std::size_t> selected;
    std::vector<MenuItem> menu;
    // Hover groups. A box with a group name reveals, while the pointer is over it, the elements
    // inside it whose `revealed_by` names that group; they are hidden otherwise, keeping their
    // space so that nothing moves when they appear ("a close button shown on hover").
    std::string hover_group;
    std::string revealed_by;
    std::size_t row_count = 0;
    float row_height = 0;
    RowFn row;
    PaintFn paint;
    // Canvas: what the painting shows. While the next tree's canvas names the same object, the
    // canvas keeps its painting rather than drawing it again; none paints on every render.
    std::shared_ptr<const void> paint_source;
    // Canvas: paints again whenever the pointer moves over it or leaves it, and tells the
    // painting where the pointer is.
    bool tracks_pointer = false;
    Handler on_click;
    TextHandler on_change;
    IndexHandler on_select;
    ToggleHandler on_toggle;
    std::vector<Element> children;

    // Builders. Each exists for lvalues and rvalues so that chains move rather than copy.
#define UI_KIT_SETTER(name, params, body) \
    Element& name params& {               \
        body;                             \
        return *this;                     \
    }                                     \
    Element&& name params&& {             \
        body;                             \
        return std::move(*this);          \
    }
    UI_KIT_SETTER(with_id, (std::string v), id = std::move(v))
    UI_KIT_SETTER(row_dir, (), style.direction = Direction::Row)
    UI_KIT_SETTER(column_dir, (), style.direction = Direction::Column)
    UI_KIT_SETTER(gap, (float v), style.gap = v)
    UI_KIT_SETTER(wrap, (), style.wrap = true)
    UI_KIT_SETTER(padding, (Edges v), style.padding = v)
    UI_KIT_SETTER(padding, (float v), style.padding = all(v))
    UI_KIT_SETTER(padding, (float x, float y), style.padding = xy(x, y))
    UI_KIT_SETTER(items, (Align v), style.align_items = v)
    UI_KIT_SETTER(self_align, (Align v), style.align_self = v)
    UI_KIT_SETTER(justify, (Justify v), style.justify = v)
    UI_KIT_SETTER(centered, (), style.align_items = Align::Center; style.justify = Justify::Center)
    UI_KIT_SETTER(grow, (float v = 1), style.grow = v)
    UI_KIT_SETTER(no_shrink, (), style.shrink = false)
    UI_KIT_SETTER(fixed, (), style.grow = 0; style.shrink = false)
    UI_KIT_SETTER(width, (Length v), style.width = v)
    UI_KIT_SETTER(width, (float v), style.width = px(v))
    UI_KIT_SETTER(height, (Length v), style.height = v)
    UI_KIT_SETTER(height, (float v), style.height = px(v))
    UI_KIT_SETTER(square, (float v), style.width = px(v); style.height = px(v))
    UI_KIT_SETTER(full_width, (), style.width = pct(100))
    UI_KIT_SETTER(full_height, (), style.height = pct(100))
    UI_KIT_SETTER(min_width, (Length v), style.min_width = v)
    UI_KIT_SETTER(min_width, (float v), style.min_width = px(v))
    UI_KIT_SETTER(min_height, (Length v), style.min_height = v)
    UI_KIT_SETTER(min_height, (float v), style.min_height = px(v))
    UI_KIT_SETTER(max_width, (Length v), style.max_width = v)
    UI_KIT_SETTER(max_width, (float v), style.max_width = px(v))
    UI_KIT_SETTER(max_height, (Length v), style.max_height = v)
    UI_KIT_SETTER(max_height, (float v), style.max_height = px(v))
    UI_KIT_SETTER(background, (Color v), style.background = v)
    UI_KIT_SETTER(border, (float w, Color c), style.border = all(w); style.border_color = c)
    UI_KIT_SETTER(border, (Edges w, Color c), style.border = w; style.border_color = c)
    UI_KIT_SETTER(radius, (float v), style.radius = v)
    UI_KIT_SETTER(text_color, (Color v), style.text.color = v)
    UI_KIT_SETTER(text_size, (float v), style.text.size = v)
    UI_KIT_SETTER(weight, (int v), style.text.weight = v)
    UI_KIT_SETTER(mono, (), style.text.family = FontFamily::Mono)
    UI_KIT_SETTER(no_wrap, (), style.text_wrap = false)
    UI_KIT_SETTER(ellipsis, (), style.text_wrap = false; style.ellipsis = true)
    UI_KIT_SETTER(wrap_anywhere, (), style.text_wrap = true; style.break_anywhere = true;
                  style.ellipsis = false)
    UI_KIT_SETTER(text_align, (TextAlign v), style.text_align = v)
    UI_KIT_SETTER(overflow_hidden, (), style.overflow_x = style.overflow_y = Overflow::Hidden)
    UI_KIT_SETTER(scroll_y, (std::shared_ptr<ScrollState> s), style.overflow_y = Overflow::Scroll;
                  scroll = std::move(s))
    UI_KIT_SETTER(scroll_x, (std::shared_ptr<ScrollState> s), style.overflow_x = Overflow::Scroll;
                  scroll = std::move(s))
    UI_KIT_SETTER(absolute, (), style.absolute = true)
    UI_KIT_SETTER(blocks_mouse, (), style.blocks_mouse = true)
    UI_KIT_SETTER(cursor, (Cursor v), style.cursor = v)
    UI_KIT_SETTER(hover, (HoverStyle v), style.hover = std::move(v))
    UI_KIT_SETTER(as_hover_group, (std::string name), hover_group = std::move(name))
    UI_KIT_SETTER(reveal_on_hover, (std::string group), revealed_by = std::move(group))
    UI_KIT_SETTER(with_tooltip, (std::string v), tooltip = std::move(v))
    UI_KIT_SETTER(disabled, (bool v = true), enabled = !v)
    UI_KIT_SETTER(busy_if, (bool v = true), busy = v)
    UI_KIT_SETTER(with_icon, (std::string name), icon = std::move(name))
    UI_KIT_SETTER(with_icon_size, (float v), icon_size = v)
    UI_KIT_SETTER(with_variant, (ButtonVariant v), variant = v)
    UI_KIT_SETTER(sized, (ButtonSize v), button_size = v)
    UI_KIT_SETTER(with_menu, (std::vector<MenuItem> v), menu = std::move(v))
    UI_KIT_SETTER(with_option_ids, (std::vector<std::string> v), option_ids = std::move(v))
    UI_KIT_SETTER(painting, (std::shared_ptr<const void> v), paint_source = std::move(v))
    UI_KIT_SETTER(follow_pointer, (bool v = true), tracks_pointer = v)
    UI_KIT_SETTER(action, (Handler h), on_click = std::move(h))
    UI_KIT_SETTER(on_text, (TextHandler h), on_change = std::move(h))
    UI_KIT_SETTER(on_pick, (IndexHandler h), on_select = std::move(h))
    UI_KIT_SETTER(on_check, (ToggleHandler h), on_toggle = std::move(h))
    UI_KIT_SETTER(child, (Element e), children.push_back(std::move(e)))
    UI_KIT_SETTER(child, (std::optional<Element> e), if (e) children.push_back(std::move(*e)))
    UI_KIT_SETTER(children_from, (std::vector<Element> v),
                  for (auto& e
                       : v) children.push_back(std::move(e)))
#undef UI_KIT_SETTER
};

// The id of one entry of a repeated control: the name, a hyphen and the index
// ("transactions-filter-2").
std::string element_id(std::string_view name, std::size_t index);

// Constructors of the element kinds.
Element box();
Element row();     // a box laying its children out horizontally
Element column();  // a box laying its children out vertically
Element text(std::string content);
Element icon(std::string name, float size);
Element image(std::shared_ptr<const Image> image, float width, float height);
Element button(std::string id, std::string label);
Element text_input(std::shared_ptr<TextInput> input);
Element select(std::string id, std::vector<std::string> options,
               std::optional<std::size_t> selected);
Element checkbox(std::string id, std::string label, bool checked);
// A group of radios, one per label, laid out in the group's direction (a column; `row_dir()` for
// a line) with the group's gap. Radio i is named element_id(id, i). `selected` checks one radio,
// or none (also for an index outside the labels). `with_option_ids` names the radios otherwise.
// `disabled()` disables every radio; a tooltip covers the group. Choosing a radio other than the
// selected one calls `on_pick` with its index; the choice shows at once, and the next tree's
// `selected` holds.
Element radio_group(std::string id, std::vector<std::string> labels,
                    std::optional<std::size_t> selected);
Element spinner(float size = 16);
// A virtualised list: only the rows in view exist as widgets; `row` builds row `index` when it
// comes into view.
Element list(std::string id, std::size_t count, float row_height, RowFn row,
             std::shared_ptr<ScrollState> scroll);
Element canvas(float width, float height, PaintFn paint);
Element scrollbar(std::string id, std::shared_ptr<ScrollState> scroll);

// The first element of the tree (depth first, the root included) with this id; null when none.
// Rows of a virtualised list are not searched.
const Element* find(const Element& root, std::string_view id);
Element* find(Element& root, std::string_view id);

}  // namespace ui_kit
