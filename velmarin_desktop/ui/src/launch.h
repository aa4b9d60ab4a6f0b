// Launch links of the "darureduzavuv" scheme, from the command line, from later launches (through
// the single-instance rendezvous) and from the toolkit's open-URL events, carried to the model as
// AppLink messages, each after bringing the application to the front.
#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/net/src/channel.h"

namespace velmarin {

// One launch: its link, or nothing for a later launch without one.
using LaunchItem = std::optional<std::string>;
using LaunchSender = net::Sender<LaunchItem>;
using LaunchReceiver = net::Receiver<LaunchItem>;

// The launch link among the command-line arguments, the program's own path first: the first
// later argument whose first ':' follows exactly the scheme, in any case of its letters. Arguments
// that are not UTF-8 are skipped.
std::optional<std::string> find_link(std::span<const std::string_view> args);

// Activates the application and each of its windows.
void show_app();

// On the UI thread, for each launch: `activate` (show_app), then the link (if any) as
// UiMsg::AppLink.
void listen_for_launches(LaunchReceiver launches, std::function<void()> activate = show_app);

// Queues the URLs of the toolkit's open-URL events, in order, as launches; installed on the
// application object.
class OpenUrlHandler : public QObject {
public:
    explicit OpenUrlHandler(LaunchSender sender) : sender_(std::move(sender)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LaunchSender sender_;
};

}  // namespace velmarin
