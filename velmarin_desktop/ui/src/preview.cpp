/*
 * Turns a preview name and a few environment variables into a ready queue of UI effects that takes
 * the place of a back end. The environment readers share one trimming helper, and the effects
 * function looks the name up with pages(). Its sender is local, so what it queues before returning
 * is all the screen will get.
 */
#include "velmarin_desktop/ui/src/preview.h"

#include <cstdlib>

#include "platform/base/src/assert.h"
#include "platform/codec/src/utf8.h"
#include "velmarin_desktop/src/i18n.h"

namespace velmarin::preview {

namespace page = ui::page;

namespace {

// This list is separate from the table in pages(), so a new preview goes into both. A name found
// just here would be advertised and still open the error page.
constexpr std::string_view kNames[] = {
    "terms",
    "first-launch",
    "wallet",
    "wallet-watch-only",
    "add-wallet",
    "watch-only",
    "watch-only-file",
    "watch-only-problems",
    "new-wallet",
    "new-wallet-pin",
    "receive",
    "receive-address",
    "receive-address-jade",
    "receive-address-jade-failed",
    "send",
    "send-fee-asset",
    "send-confirm-payjoin",
    "instant-swap",
    "peg",
    "peg-wait",
    "peg-order",
    "peg-send",
    "peg-status",
    "ostrelle",
    "ostrelle-send",
    "ostrelle-deposit",
    "ostrelle-confirm",
    "ostrelle-sent",
    "markets",
    "market-order",
    "market-order-low",
    "market-order-review",
    "market-order-sent",
    "addresses",
    "transactions",
    "transactions-exported",
    "tx-details",
    "asset-details",
    "country-restrictions",
    "error",
    "enter-pin",
    "jade-sign",
    "jade-verify",
    "settings",
    "settings-phrase",
    "settings-export",
    "settings-restore",
    "settings-currency",
    "settings-language",
    "settings-about",
    "settings-electrum",
};

// The copy matters, as the buffer behind getenv may change with the environment. A value of "
// send " gives "send".
std::optional<std::string> trimmed_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !codec::is_valid_utf8(value)) return std::nullopt;
    const std::string_view t = codec::trim_white_space(value);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

}  // namespace

std::span<const std::string_view> names() {
    return kNames;
}

std::optional<std::string> from_env() {
    return trimmed_env("VELMARIN_PREVIEW");
}

std::optional<std::string> language_from_env(std::span<const std::string> languages) {
    const auto value = trimmed_env("VELMARIN_PREVIEW_LANG");
    if (!value) return std::nullopt;
    return velmarin_desktop::i18n::find(*value, languages);
}

std::optional<std::string> language_from_env() {
    const std::vector<std::string> available = velmarin_desktop::i18n::languages();
    return language_from_env(available);
}

std::string language() {
    return language_from_env().value_or("en");
}

std::optional<std::string> shot_from_env() {
    return trimmed_env("VELMARIN_PREVIEW_SHOT");
}

backend::EffectReceiver effects(std::string_view name) {
    return effects(name, language_from_env());
}

backend::EffectReceiver effects(std::string_view name, std::optional<std::string> lang) {
    auto [sender, receiver] = net::make_channel<ui::UiEffect>();
    auto queue = [&sender](ui::UiEffect effect) {
        // The send happens inside the assertion, so this relies on VM_ASSERT evaluating its
        // argument in every build.
        VM_ASSERT(sender.send(std::move(effect)), "the receiver is alive");
    };
    // Queued ahead of the stack, so the language is received before the pages that need it.
    if (lang) queue(ui::effect::Language{std::move(*lang)});
    std::optional<ui::Pages> stack = pages(name);
    if (!stack) {
        // An unknown name is answered on screen with the names to choose from, joined by commas.
        std::string text = "Unknown preview \"" + std::string(name) + "\". Previews: ";
        for (std::size_t i = 0; i < std::size(kNames); ++i) {
            if (i > 0) text += ", ";
            text += kNames[i];
        }
        stack = ui::Pages{page::FatalError{std::move(text)}};
    }
    queue(ui::effect::Pages{std::move(*stack)});
    if (name == "transactions-exported") {
        queue(ui::effect::SavedTo{"/home/user/Documents/savings-transactions.csv"});
    }
    // The move is needed because a structured binding is not moved implicitly on return.
    return std::move(receiver);
}

}  // namespace velmarin::preview
