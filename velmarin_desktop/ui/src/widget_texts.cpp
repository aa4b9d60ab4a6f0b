/*
 * Gives the shared widgets their texts through one replaceable function pointer. The named
 * functions pass their key to the current lookup, which starts as the UI catalogue's and changes
 * through set_translate.
 */
#include "velmarin_desktop/ui/src/widget_texts.h"

#include "velmarin_desktop/ui/src/translation_catalogue.h"

namespace velmarin::widget_texts {
namespace {

std::string ui_catalogue(std::string_view key,
                         std::span<const velmarin_desktop::Placeholder> values) {
    return velmarin::translate(key, values);
}

Translate& lookup() {
    // The static is made on first use and returned by reference, so set_translate can assign
    // through it. Nothing locks it: a swap must not overlap a lookup on another thread.
    static Translate current = &ui_catalogue;
    return current;
}

std::string text(std::string_view key) {
    return lookup()(key, {});
}

}  // namespace

std::string my_notes() {
    return text("common.my_notes");
}

std::string only_visible_to_you() {
    return text("common.only_visible_to_you");
}

std::string saved_to(std::string_view file) {
    const velmarin_desktop::Placeholder values[] = {{"file", file}};
    return lookup()("common.saved_to", std::span<const velmarin_desktop::Placeholder>(values));
}

std::string amp0_account() {
    return text("receive.account.amp0");
}

std::string amp2_account() {
    return text("receive.account.amp2");
}

Translate set_translate(Translate translate) {
    Translate previous = lookup();
    lookup() = translate;
    return previous;
}

}  // namespace velmarin::widget_texts
