// What the root view asks of the desktop beyond its own window: file dialogs and the desktop's
// notifications. Both sit behind small interfaces, so that tests answer them with fakes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>

class QWidget;

namespace velmarin::os {

// How a file dialog ended.
namespace answer {
struct Path {
    std::string path;  // the chosen path's bytes as text; bytes that are not UTF-8 become U+FFFD
};
struct Cancel {};
struct Error {
    std::string message;
};
}  // namespace answer
using DialogAnswer = std::variant<answer::Path, answer::Cancel, answer::Error>;
using DialogDone = std::function<void(DialogAnswer)>;

class DialogService {
public:
    virtual ~DialogService() = default;
    // Opens a dialog for a new file in `directory`, proposing `proposed_name`; `done` runs once,
    // on the UI thread, when it ends. Several dialogs may be open at once.
    virtual void save(const std::string& directory, const std::string& proposed_name,
                      DialogDone done) = 0;
    // Opens a dialog for one existing file (no folders) with `prompt` on its accept button.
    virtual void open(const std::string& prompt, DialogDone done) = 0;
};

class Notifier {
public:
    virtual ~Notifier() = default;
    // Asks the desktop to show a notification; a later one with the same id replaces it.
    virtual void show(const std::string& id, const std::string& title, const std::string& body) = 0;
};

// The toolkit's own file dialogs, parented to `window` (may be null).
std::unique_ptr<DialogService> qt_dialogs(QWidget* window);

// The desktop's notification service on the session bus (org.freedesktop.Notifications). A click
// on a notification's default action runs `activated` with its id. Without a service each
// notification is dropped with a debug line.
std::unique_ptr<Notifier> desktop_notifier(std::function<void(const std::string&)> activated);

}  // namespace velmarin::os
