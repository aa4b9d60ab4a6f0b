#include "velmarin_desktop/src/current_language.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <string>

namespace velmarin_desktop {

namespace {

constexpr std::string_view kEnglish = "en";

// Readers follow this pointer without a lock, so what it points to is never freed or moved: each
// code is interned once into a deque (whose elements keep their address) and lives on.
constinit std::atomic<const std::string_view*> current{&kEnglish};
constinit std::mutex intern_mutex;

struct Interned {
    std::string text;
    std::string_view view;
};

std::deque<Interned>& interned() {
    static auto* codes = new std::deque<Interned>;  // never freed: readers may outlive exit
    return *codes;
}

}  // namespace

std::string_view current_language() {
    return *current.load(std::memory_order_acquire);
}

void set_current_language(std::string_view code) {
    std::lock_guard lock(intern_mutex);
    if (code == kEnglish) {
        current.store(&kEnglish, std::memory_order_release);
        return;
    }
    auto& codes = interned();
    auto it = std::find_if(codes.begin(), codes.end(),
                           [&](const Interned& entry) { return entry.text == code; });
    if (it == codes.end()) {
        Interned& entry = codes.emplace_back(Interned{std::string(code), {}});
        entry.view = entry.text;
        it = codes.end() - 1;
    }
    current.store(&it->view, std::memory_order_release);
}

}  // namespace velmarin_desktop
