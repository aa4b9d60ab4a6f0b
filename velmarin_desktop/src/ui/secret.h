// A secret text (a PIN, the words of a recovery phrase) carried in UI messages and pages.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/src/secret.h"

namespace velmarin_desktop::ui {

// Copyable, since messages and pages are values, and wiped when dropped. Its debug form is
// always "<hidden>", so a traced message never shows what it holds.
class Secret {
public:
    Secret() = default;
    explicit Secret(std::string text) : text_(std::move(text)) {}
    Secret(const Secret& other) : text_(other.text_.clone()) {}
    Secret& operator=(const Secret& other) {
        if (this != &other) text_ = other.text_.clone();
        return *this;
    }
    Secret(Secret&&) noexcept = default;
    Secret& operator=(Secret&&) noexcept = default;

    const std::string& expose() const { return text_.expose(); }
    // The text as the PIN-server jobs take it.
    base::Secret<std::string> to_secret() const { return text_.clone(); }

    friend bool operator==(const Secret& a, const Secret& b) { return a.expose() == b.expose(); }

private:
    base::Secret<std::string> text_;
};

// "<hidden>".
inline std::string_view debug_text(const Secret&) {
    return "<hidden>";
}

}  // namespace velmarin_desktop::ui

template <>
struct fmt::formatter<velmarin_desktop::ui::Secret> : fmt::formatter<std::string_view> {
    auto format(const velmarin_desktop::ui::Secret&, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format("<hidden>", ctx);
    }
};
