// The catalogue texts that the shared widgets show, in the current language.
#pragma once

#include <string>
#include <string_view>

namespace velmarin::widget_texts {

std::string my_notes();                       // "common.my_notes"
std::string only_visible_to_you();            // "common.only_visible_to_you"
std::string saved_to(std::string_view file);  // "common.saved_to" with its file
std::string amp0_account();                   // "receive.account.amp0"
std::string amp2_account();                   // "receive.account.amp2"

}  // namespace velmarin::widget_texts
