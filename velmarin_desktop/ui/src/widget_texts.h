// The catalogue texts that the shared widgets show, looked up in the current language at each
// call. The lookup is the UI catalogue's; tests may put a catalogue of their own in its place.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "velmarin_desktop/src/placeholders.h"

namespace velmarin::widget_texts {

std::string my_notes();                       // "common.my_notes"
std::string only_visible_to_you();            // "common.only_visible_to_you"
std::string saved_to(std::string_view file);  // "common.saved_to" with its file
std::string amp0_account();                   // "receive.account.amp0"
std::string amp2_account();                   // "receive.account.amp2"

// A text lookup: the key's text in the current language with its placeholders filled, or the
// key itself when no locale on the way has it.
using Translate = std::string (*)(std::string_view key,
                                  std::span<const velmarin_desktop::Placeholder> values);
// Makes `translate` the widgets' lookup and returns the one before; for tests.
Translate set_translate(Translate translate);

}  // namespace velmarin::widget_texts
