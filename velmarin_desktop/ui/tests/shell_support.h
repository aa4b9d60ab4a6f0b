// Test support of the UI shell: a temporary home for the back end and the program, a recorder of
// the messages that the shell sends to the core, and fake dialogs and notifications.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "velmarin_desktop/src/ui/msg.h"
#include "velmarin_desktop/tests/temp_home.h"
#include "velmarin_desktop/ui/src/backend.h"
#include "velmarin_desktop/ui/src/os_services.h"

namespace velmarin::test_support {

using velmarin_desktop::test_support::ScopedEnv;
using velmarin_desktop::test_support::TempDir;

// The user's directories under a temporary home, and no preview asked for.
struct Home : velmarin_desktop::test_support::TempHome {
    Home() { env.unset("VELMARIN_PREVIEW").unset("VELMARIN_PREVIEW_LANG"); }
};

// Every message the shell sends, in order, while it lives.
class Sent {
public:
    Sent() {
        previous_ = backend::Backend::set_tap(
            [this](const velmarin_desktop::ui::UiMsg& m) { messages.push_back(m); });
    }
    ~Sent() { backend::Backend::set_tap(std::move(previous_)); }
    Sent(const Sent&) = delete;
    Sent& operator=(const Sent&) = delete;
    std::vector<velmarin_desktop::ui::UiMsg> messages;

private:
    backend::Backend::Tap previous_;
};

// Dialogs answered by the test: each request is kept with its answer function.
struct FakeDialogs : os::DialogService {
    struct Request {
        bool save = false;
        std::string directory, name, prompt;
        os::DialogDone done;
    };
    std::vector<Request> requests;
    void save(const std::string& directory, const std::string& proposed_name,
              os::DialogDone done) override {
        requests.push_back({true, directory, proposed_name, "", std::move(done)});
    }
    void open(const std::string& prompt, os::DialogDone done) override {
        requests.push_back({false, "", "", prompt, std::move(done)});
    }
};

struct FakeNotifier : os::Notifier {
    struct Shown {
        std::string id, title, body;
        bool operator==(const Shown&) const = default;
    };
    std::vector<Shown> shown;
    void show(const std::string& id, const std::string& title, const std::string& body) override {
        shown.push_back({id, title, body});
    }
};

}  // namespace velmarin::test_support
