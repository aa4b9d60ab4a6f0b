// Stand-in until the send flow is built: the Jade signing job and its popup.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "velmarin_desktop/model/fwd.h"
#include "velmarin_wallet/device.h"
#include "velmarin_desktop/ui/page.h"

namespace velmarin_desktop::model::jade_sign {

struct Work {
    WalletId wallet;
    std::optional<velmarin_wallet::device::DeviceId> device;  // the device link's
    bool scan_requested = false;
    bool many_devices = false;
    std::vector<std::string> candidates;
};

ui::UiPage view(const Work& work, const Model& model);

}  // namespace velmarin_desktop::model::jade_sign
