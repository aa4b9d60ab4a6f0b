// Stand-in until the send flow is built: the Jade signing job and its popup.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/bitcoin/psbt.h"
#include "platform/elements/pset.h"
#include "velmarin_desktop/model/fwd.h"
#include "velmarin_wallet/device.h"
#include "velmarin_desktop/ui/page.h"

namespace velmarin_desktop::model::jade_sign {

// What a job signs: a Liquid PSET (the asset data the Jade shows comes with the send flow) or a
// Bitcoin PSBT.
struct LiquidSigning {
    elements::Pset pset;
};
struct BtcSigning {
    bitcoin::Psbt psbt;
};
using Signing = std::variant<LiquidSigning, BtcSigning>;
// The signed PSET or PSBT, or the text of why there is none.
using Signed = std::variant<elements::Pset, bitcoin::Psbt>;
using Result = std::expected<Signed, std::string>;

struct Work {
    WalletId wallet;
    std::optional<velmarin_wallet::device::DeviceId> device;  // the device link's
    bool scan_requested = false;
    bool many_devices = false;
    std::vector<std::string> candidates;
    std::shared_ptr<Signing> signing;
    // Held by pointer: the callback type needs the complete model.
    std::shared_ptr<Continuation<Result>> then;
};

ui::UiPage view(const Work& work, const Model& model);

}  // namespace velmarin_desktop::model::jade_sign
