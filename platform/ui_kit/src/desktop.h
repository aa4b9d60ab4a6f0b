// What pages ask of the desktop beyond their window: the clipboard and the system's handler of
// web addresses. Pages call the free functions below; the system's own services answer them
// unless a test has put a recording stand-in in their place (testing_ui::RecordingDesktop).
#pragma once

#include <optional>
#include <string>

namespace ui_kit {

class Desktop {
public:
    virtual ~Desktop() = default;
    virtual void write_clipboard(const std::string& text) = 0;
    // The text of the clipboard's first item; none when the clipboard holds no text.
    virtual std::optional<std::string> read_clipboard() = 0;
    // Hands a web address to the system's handler; whether it was taken.
    virtual bool open_url(const std::string& url) = 0;
};

// Puts `desktop` in the place of the system's services (null puts the system's back) and
// returns the one it replaced (null for the system's). UI thread only.
Desktop* set_desktop(Desktop* desktop);

// Puts the whole `text` on the clipboard.
void copy_text(const std::string& text);
// The clipboard's text; none when it holds no text (an image, nothing at all).
std::optional<std::string> clipboard_text();
// Opens a web address with the system's handler (the browser). Only absolute http and https
// addresses are handed on: a link from outside must not start a program or open a local file.
// Returns whether the address was handed on; a failure is logged, never shown. The address
// itself is not logged, as an explorer link may carry a wallet's unblinding data.
bool open_url(const std::string& url);

}  // namespace ui_kit
