/*
 * Takes the process from its command line to its exit. A preview request gets its effects from the
 * preview module; any other launch looks for a link, settles its role and, if it goes on, starts
 * the back end that supplies the effects. Both ways leave their results in the same locals, which
 * the second half of `main` hands to the window. Links from the command line, later launches and
 * open-URL events meet in one channel, whose receiver goes to the window's set-up.
 */
#include "velmarin_desktop/ui/src/entry.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/base/src/log.h"
#include "velmarin_desktop/src/i18n.h"
#include "velmarin_desktop/src/logging.h"
#include "velmarin_desktop/ui/src/backend.h"
#include "velmarin_desktop/ui/src/preview.h"
#include "velmarin_desktop/ui/src/shell.h"

namespace velmarin {

namespace {

constexpr std::string_view kLogTarget = "velmarin";

// Ends the process without static destructors: threads of the abandoned back-end runtime may
// still run, and no destructor may race them.
[[noreturn]] void end_process(int status) {
    // `_Exit` flushes no stdio buffers, so text still held in them would be lost without these
    // calls.
    base::log::flush();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

}  // namespace

Role role(const std::expected<velmarin_desktop::dirs::Dirs, velmarin_desktop::dirs::Error>& dirs,
          std::optional<std::string_view> link, const LaunchSender& launches,
          std::chrono::milliseconds connect_timeout) {
    namespace instance = velmarin_desktop::instance;
    if (!dirs) {
        return role_outcome::Failure{"no directories to find a running app with: " +
                                     dirs.error().what()};
    }
    // The callback keeps its own copy of the sender, so it does not depend on the caller's
    // reference when a later launch arrives.
    auto started = instance::start(
        instance::Rendezvous::create(*dirs), link, connect_timeout,
        [launches](std::optional<std::string> item) { launches.send(std::move(item)); });
    if (!started) {
        return role_outcome::Failure{"finding a running app failed: " + started.error().what()};
    }
    // The variant is visited through a non-const reference so that the guard can be moved out. The
    // last branch takes whatever is neither Primary nor Secondary, which must have an `error`.
    return std::visit(
        [](auto& outcome) -> Role {
            using O = std::decay_t<decltype(outcome)>;
            if constexpr (std::is_same_v<O, instance::Primary>) {
                return role_outcome::Primary{std::move(outcome.guard)};
            } else if constexpr (std::is_same_v<O, instance::Secondary>) {
                return role_outcome::Secondary{};
            } else {
                return role_outcome::Unreachable{
                    "another Velmarin is running but does not answer: " + outcome.error.what()};
            }
        },
        *started);
}

int main(int argc, char** argv) {
    velmarin_desktop::logging::install_panic_hook();

    const std::optional<std::string> preview_name = preview::from_env();
    if (preview_name == "list") {
        std::string out;
        for (std::string_view name : preview::names()) {
            out += name;
            out += '\n';
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    }

    auto [launch_sender, launch_receiver] = net::make_channel<LaunchItem>();
    velmarin_desktop::logging::Handle logging;
    std::optional<role_outcome::Primary> primary;
    backend::EffectReceiver effects = net::make_channel<velmarin_desktop::ui::UiEffect>().second;
    std::unique_ptr<backend::Backend> bridge;

    std::optional<std::string> shot;
    if (preview_name) {
        logging = velmarin_desktop::logging::init(std::nullopt);
        velmarin_desktop::logging::log_start();
        VM_INFO("preview mode: {}", *preview_name);
        // Set before the window exists, so that its fonts are those of the language (the faces
        // of Han characters are chosen once).
        velmarin_desktop::i18n::set(preview::language());
        effects = preview::effects(*preview_name);
        shot = preview::shot_from_env();
    } else {
        // The views point into `argv` and are read before QApplication is made, because its
        // constructor may remove arguments it recognises.
        std::vector<std::string_view> args(argv, argv + argc);
        const std::optional<std::string> link = find_link(args);
        auto dirs = velmarin_desktop::dirs::get_project_dirs();
        Role found = role(dirs, link, launch_sender);
        if (std::holds_alternative<role_outcome::Secondary>(found)) {
            logging = velmarin_desktop::logging::init(std::nullopt);
            VM_INFO("the app is running already, it has the link of this launch");
            return 0;
        }
        if (const auto* unreachable = std::get_if<role_outcome::Unreachable>(&found)) {
            std::fprintf(stderr, "%s\n", unreachable->message.c_str());
            logging = velmarin_desktop::logging::init(std::nullopt);
            VM_ERROR("{}", unreachable->message);
            return 1;
        }
        // The logs directory is passed only here, where the process is known to go on; the preview
        // and the two early returns start logging without one.
        logging =
            velmarin_desktop::logging::init(dirs ? std::optional(dirs->logs()) : std::nullopt);
        velmarin_desktop::logging::log_start();
        if (const auto* failure = std::get_if<role_outcome::Failure>(&found)) {
            VM_ERROR("{}", failure->message);
        }
        if (auto* p = std::get_if<role_outcome::Primary>(&found)) primary.emplace(std::move(*p));
        // A start that goes on, with or without a guard, queues its own link; it waits in the
        // channel until the window's set-up has the receiver.
        if (link) launch_sender.send(*link);
        auto started = backend::Backend::start();
        bridge = std::move(started.backend);
        effects = std::move(started.effects);
    }

    QApplication app(argc, argv);
    OpenUrlHandler open_urls(launch_sender);
    app.installEventFilter(&open_urls);
    // This window gets no bridge and a receiver whose sender is already gone: the preview's
    // effects go to `show_and_save` instead. The exit status is 0 if the picture was saved and 1
    // if not.
    if (shot) {
        auto window =
            set_up(StartUp{nullptr, net::make_channel<velmarin_desktop::ui::UiEffect>().second,
                           std::move(launch_receiver)});
        const bool saved = show_and_save(*window, std::move(effects), *shot);
        if (!saved) std::fprintf(stderr, "can't save the preview to %s\n", shot->c_str());
        logging.release();
        end_process(saved ? 0 : 1);
    }
    int status = 0;
    {
        // In a preview without a shot, `bridge` is null here. The inner scope destroys the window
        // before logging and the guard are released.
        auto window =
            set_up(StartUp{std::move(bridge), std::move(effects), std::move(launch_receiver)});
        status = QApplication::exec();
        // The window may still refer to the bridge: stop it while everything exists.
        backend::Backend::shutdown();
    }
    logging.release();
    // `end_process` runs no destructors, so the guard has to be dropped by hand, after the back
    // end was told to stop.
    primary.reset();
    end_process(status);
}

}  // namespace velmarin
