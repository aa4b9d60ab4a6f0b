// The process-wide holder of one text catalogue: built by its builder on first use, exactly once,
// then read by every thread without a lock until the process ends.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "velmarin_desktop/src/translation_store.h"

namespace velmarin_desktop {

class CatalogueSlot {
public:
    using Builder = std::unique_ptr<TranslationStore> (*)();

    explicit constexpr CatalogueSlot(Builder builder) : builder_(builder) {}
    CatalogueSlot(const CatalogueSlot&) = delete;
    CatalogueSlot& operator=(const CatalogueSlot&) = delete;

    // The catalogue, built first if this is its first use. A thread that comes while another
    // builds waits for the build and then gets the same catalogue.
    const TranslationStore& get() {
        if (const TranslationStore* store = store_.load(std::memory_order_acquire)) return *store;
        std::call_once(once_, [this] {
            // Never freed: lookups may still run on other threads while the process exits.
            store_.store(builder_().release(), std::memory_order_release);
        });
        return *store_.load(std::memory_order_acquire);
    }

    // Whether the catalogue has been built.
    bool built() const { return store_.load(std::memory_order_acquire) != nullptr; }

private:
    Builder builder_;
    std::once_flag once_;
    std::atomic<const TranslationStore*> store_{nullptr};
};

}  // namespace velmarin_desktop
