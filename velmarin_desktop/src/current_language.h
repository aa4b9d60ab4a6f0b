// The process-wide current language that every text lookup, the model's and the UI's, reads at
// its call.
#pragma once

#include <string_view>

namespace velmarin_desktop {

// The current language: "en" until first set. The view stays valid for the life of the process,
// so a caller may keep it across a later change (it then names the older code). Lock-free.
std::string_view current_language();

// Makes a copy of `code` the current language, whole: a reader on another thread sees the old or
// the new code, never a mixture, and every read after this returns sees the new one. Any text is
// accepted unchecked. Each distinct code ever set is kept until the process ends, which is what
// lets readers go without a lock; callers set codes of the language list, so this stays small.
void set_current_language(std::string_view code);

// Sets a language for the lifetime of the object and restores the one before; for tests.
class ScopedLanguage {
public:
    explicit ScopedLanguage(std::string_view code) : previous_(current_language()) {
        set_current_language(code);
    }
    ~ScopedLanguage() { set_current_language(previous_); }
    ScopedLanguage(const ScopedLanguage&) = delete;
    ScopedLanguage& operator=(const ScopedLanguage&) = delete;

private:
    std::string_view previous_;
};

}  // namespace velmarin_desktop
