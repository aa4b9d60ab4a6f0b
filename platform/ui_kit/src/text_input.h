// A text input entity: the state of one input field that lives across renders (held by a page
// form on the root view). The renderer binds one widget to it; dropping the entity drops the
// widget, so the next render of the page starts with a fresh, empty field.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui_kit {

class TextInput {
public:
    struct Options {
        std::string placeholder;
        bool multi_line = false;
        // Shows dots in place of the characters (PINs).
        bool masked = false;
    };

    // What the renderer's widget offers the entity, so that a text set by the program shows.
    class Binding {
    public:
        virtual ~Binding() = default;
        virtual void show_text(const std::string& text) = 0;
        virtual void show_placeholder(const std::string& placeholder) = 0;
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

    // Runs `handler` with the whole text after every edit by the user, for the entity's life.
    void subscribe(std::function<void(const std::string&)> handler);

    // Called by the renderer when the user changed the text.
    void user_edited(std::string text);
    // Called by the renderer; null unbinds.
    void bind(Binding* binding) { binding_ = binding; }
    Binding* binding() const { return binding_; }

private:
    Options options_;
    std::string text_;
    std::vector<std::function<void(const std::string&)>> subscribers_;
    Binding* binding_ = nullptr;
};

}  // namespace ui_kit
