// Test support of the UI shell: a temporary home for the back end and the program, a recorder of
// the messages that the shell sends to the core, and fake dialogs and notifications.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "../../tests/test_env.h"
#include "velmarin/backend.h"
#include "velmarin/os_services.h"
#include "velmarin_desktop/ui/msg.h"

namespace velmarin::test_support {

using velmarin_desktop::test_support::ScopedEnv;
using velmarin_desktop::test_support::TempDir;

// The user's directories under a temporary home, with no outside settings that a start reads.
struct Home {
    TempDir dir;
    ScopedEnv env;
    Home() {
        env.set("HOME", dir.path().string())
            .set("XDG_DATA_HOME", (dir.path() / "data").string())
            .set("XDG_CACHE_HOME", (dir.path() / "cache").string())
            .set("XDG_CONFIG_HOME", (dir.path() / "config").string())
            .set("LANG", "C")
            .unset("LANGUAGE")
            .unset("LC_ALL")
            .unset("LC_MESSAGES")
            .unset("SOCKS_SERVER")
            .unset("VELMARIN_JADE_TCP")
            .unset("VELMARIN_PREVIEW")
            .unset("VELMARIN_PREVIEW_LANG");
    }
    std::filesystem::path data() const { return dir.path() / "data" / "velmarin"; }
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
