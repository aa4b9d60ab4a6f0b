// The process entry: preview mode or a normal start (the launch link, the single instance,
// logging, the back end), then the toolkit's event loop with the window's set-up.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "velmarin_desktop/src/dirs.h"
#include "velmarin_desktop/src/instance.h"
#include "velmarin_desktop/ui/src/launch.h"

namespace velmarin {

namespace role_outcome {
// This process is the single instance; the guard is held until the event loop returns.
struct Primary {
    velmarin_desktop::instance::unix::Guard guard;
};
// Another instance runs and has this launch's link.
struct Secondary {};
// Another instance holds the lock but does not answer: this one must not run beside it.
struct Unreachable {
    std::string message;
};
// The rendezvous could not be made; the start goes on without a guard.
struct Failure {
    std::string message;
};
}  // namespace role_outcome
using Role = std::variant<role_outcome::Primary, role_outcome::Secondary, role_outcome::Unreachable,
                          role_outcome::Failure>;

// Finds out whether this process is the single instance, waiting up to `connect_timeout` for a
// running one to take the link; later launches' links go to `launches`.
Role role(const std::expected<velmarin_desktop::dirs::Dirs, velmarin_desktop::dirs::Error>& dirs,
          std::optional<std::string_view> link, const LaunchSender& launches,
          std::chrono::milliseconds connect_timeout = std::chrono::seconds(3));

// The whole program; returns the exit status (the normal end does not return: see the source).
int main(int argc, char** argv);

}  // namespace velmarin
