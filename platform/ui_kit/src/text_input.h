// A text input entity: the state of one input field that lives across renders (held by a page
// form on the root view). The renderer binds one widget to it; dropping the entity drops the
// widget, so the next render of the page starts with a fresh, empty field.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ui_kit {

class TextInput {
public:
    struct Options {
        std::string placeholder;
        bool multi_line = false;
        // Shows dots in place of the characters (PINs). A masked field offers no copy, cut or
        // drag of its text and keeps no undo history.
        bool masked = false;
        // Multi-line only: the field is as tall as its content, from `min_rows` up to
        // `max_rows` lines (wrapped lines count), and scrolls beyond. With both 0 the layout
        // sizes it.
        int min_rows = 0;
        int max_rows = 0;
        // Keeps an undo history of the user's edits (Ctrl+Z); false keeps none.
        bool undo = true;
    };

    // How the user pressed Enter.
    enum class Enter : std::uint8_t { Plain, WithCtrl };

    // What the renderer's widget offers the entity, so that a text set by the program shows.
    class Binding {
    public:
        virtual ~Binding() = default;
        virtual void show_text(const std::string& text) = 0;
        virtual void show_placeholder(const std::string& placeholder) = 0;
        virtual void take_focus() = 0;
    };

    static std::shared_ptr<TextInput> create(Options options) {
        return std::make_shared<TextInput>(std::move(options));
    }
    explicit TextInput(Options options) : options_(std::move(options)) {}
    // Typed text may be a PIN or a recovery phrase: it is wiped, not just freed.
    ~TextInput();
    TextInput(const TextInput&) = delete;
    TextInput& operator=(const TextInput&) = delete;

    const std::string& text() const { return text_; }
    // Sets the text from the program. The field shows it; no change event is raised.
    void set_text(std::string text);
    const std::string& placeholder() const { return options_.placeholder; }
    void set_placeholder(std::string placeholder);
    bool multi_line() const { return options_.multi_line; }
    bool masked() const { return options_.masked; }
    bool keeps_undo() const { return options_.undo && !options_.masked; }
    int min_rows() const { return options_.min_rows; }
    int max_rows() const { return options_.max_rows; }

    // Runs `handler` with the whole text after every edit by the user, for the entity's life.
    void subscribe(std::function<void(const std::string&)> handler);
    // Runs `handler` each time the user presses Enter in the field, for the entity's life. In a
    // single-line field Enter, alone or with Ctrl, types nothing and raises the event; in a
    // multi-line field only Ctrl+Enter does, as Enter alone starts a new line there.
    void subscribe_enter(std::function<void(Enter)> handler);

    // Gives the field the keyboard focus, its caret shown at once. Asked for while no widget
    // shows the entity (it is made in the same handler), the next widget bound to it takes the
    // focus as soon as it is shown.
    void focus();

    // Called by the renderer when the user changed the text.
    void user_edited(std::string text);
    // Called by the renderer when the user pressed Enter.
    void user_pressed_enter(Enter key);
    // Called by the renderer; null unbinds.
    void bind(Binding* binding) { binding_ = binding; }
    Binding* binding() const { return binding_; }
    // Called by the renderer's new widget: whether a focus request waits for it (it is then
    // taken).
    bool take_focus_request() { return std::exchange(focus_wanted_, false); }

private:
    Options options_;
    std::string text_;
    std::vector<std::function<void(const std::string&)>> subscribers_;
    std::vector<std::function<void(Enter)>> enter_subscribers_;
    Binding* binding_ = nullptr;
    bool focus_wanted_ = false;
};

}  // namespace ui_kit
