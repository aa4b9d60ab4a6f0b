#include "velmarin/widget_texts.h"

namespace velmarin::widget_texts {

// The English texts until the UI catalogue is wired in.
std::string my_notes() {
    return "My notes";
}
std::string only_visible_to_you() {
    return "Only visible to you";
}
std::string saved_to(std::string_view file) {
    return "Saved to " + std::string(file);
}
std::string amp0_account() {
    return "AMP0 account";
}
std::string amp2_account() {
    return "AMP2 account";
}

}  // namespace velmarin::widget_texts
