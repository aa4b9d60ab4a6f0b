// What the transfer pages' sources share: their sizes, colours and button styles, the footer row
// and the way their clicks reach the model. Only those sources include it.
#pragma once

#include <cstdint>

#include "platform/ui_kit/src/element.h"
#include "velmarin_desktop/src/ui/msg.h"

namespace velmarin::pages::ostrelle {

inline constexpr float kRem = 16;
inline constexpr std::uint32_t kAccent = 0x00C5FF;
inline constexpr std::uint32_t kLabel = 0x8FB3CC;  // section labels, tabs not selected
inline constexpr std::uint32_t kTokens = 0x5E86A3;
inline constexpr std::uint32_t kError = 0xFF7878;

// The three button styles of the transfer pages: secondary actions (Cancel, Close, Back, paste),
// main actions (Continue, Send, Done), and MAX, retry and the chain rows.
inline constexpr ui_kit::ButtonVariant kPlain = ui_kit::ButtonVariant::Flat;
inline constexpr ui_kit::ButtonVariant kEmphasised = ui_kit::ButtonVariant::Primary;
inline constexpr ui_kit::ButtonVariant kThird = ui_kit::ButtonVariant::Outlined;

// Hands the message to the model.
void send(const velmarin_desktop::ui::UiOstrelle& message);

// The row of a page's last buttons, at its right end.
ui_kit::Element footer_row();

}  // namespace velmarin::pages::ostrelle
