// The one Jade signing session of the model: it finds the wallet's Jade among the connected
// devices, checks and unlocks it, and runs one piece of work on it at a time (a Liquid or a
// Bitcoin signing, an address shown for comparison, or only the unlock ahead of a swap). The
// session performs no I/O: scans, device traffic, the PIN-server call and timers are effects.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/bitcoin/src/extended_key.h"
#include "platform/bitcoin/src/psbt.h"
#include "platform/elements/src/pset.h"
#include "platform/elements/src/unblind.h"
#include "velmarin_desktop/src/model/effect.h"
#include "velmarin_desktop/src/model/fwd.h"
#include "velmarin_desktop/src/model/jade_link.h"
#include "velmarin_desktop/src/ui/page.h"
#include "velmarin_wallet/src/account.h"
#include "velmarin_wallet/src/jade/protocol.h"
#include "velmarin_wallet/src/jade/sign.h"
#include "velmarin_wallet/src/jade/sign_btc.h"
#include "velmarin_wallet/src/network.h"
#include "velmarin_wallet/src/timer_mng.h"
#include "velmarin_wallet/src/wallet_file.h"
#include "zorv_purse/src/descriptor.h"

namespace velmarin_desktop::model::jade_sign {

using velmarin_wallet::network::Network;
using Secrets = std::vector<std::optional<elements::TxOutSecrets>>;
using Done = std::expected<void, std::string>;
using PsetResult = std::expected<elements::Pset, std::string>;
using PsbtResult = std::expected<bitcoin::Psbt, std::string>;

// A work's one-shot reply. Held by pointer: the continuation's type can only be completed
// beside the complete model. Calling it a second time does nothing.
template <class R>
class Reply {
public:
    Reply() = default;
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, Reply>)
    Reply(F f) : f_(std::make_unique<Continuation<R>>(std::move(f))) {}

    void operator()(Model& model, Effects& effects, R result) {
        auto f = std::move(f_);
        if (f && *f) (*f)(model, effects, std::move(result));
    }
    explicit operator bool() const { return f_ != nullptr; }

private:
    std::unique_ptr<Continuation<R>> f_;
};

// The address a verification asks the device to derive.
struct AddressTarget {
    struct Liquid {
        zorv_purse::descriptor::PurseDescriptor descriptor;
        bool amp2 = false;  // the account is the AMP2 one: the device needs its registration
        std::uint32_t index = 0;
    };
    struct Bitcoin {
        velmarin_wallet::account::BtcAccount account;
        std::uint32_t index = 0;
    };
    std::variant<Liquid, Bitcoin> kind;
};

// What a finished session hands to its work.
struct Signed {
    struct Pset {
        elements::Pset pset;
    };
    struct Psbt {
        bitcoin::Psbt psbt;
    };
    struct Verified {};
    std::variant<Pset, Psbt, Verified> kind;
};
using Result = std::expected<Signed, std::string>;

// The work of a session; every reply is called exactly once.
struct Work {
    struct Unlock {
        Reply<Done> reply;
    };
    // The unlocked device waits for the next work of its wallet.
    struct Idle {};
    struct SignPset {
        elements::Pset pset{};
        Secrets input_secrets{};   // one optional entry per input
        Secrets output_secrets{};  // one optional entry per output
        std::vector<velmarin_wallet::jade::protocol::AssetInfo> asset_info{};
        std::optional<velmarin_wallet::jade::sign::Job> job{};  // absent until signing starts
        bool swap = false;
        Reply<PsetResult> reply{};
    };
    struct SignPsbt {
        bitcoin::Psbt psbt{};
        std::optional<velmarin_wallet::jade::sign_btc::Job> job{};
        Reply<PsbtResult> reply{};
    };
    struct VerifyAddress {
        std::string address;
        AddressTarget target;
        Reply<Done> reply;
    };
    std::variant<Unlock, Idle, SignPset, SignPsbt, VerifyAddress> kind;

    // Hands the session's end to the reply; a result of another kind than the work's becomes
    // "unexpected signature". An idle work drops it.
    void answer(Model& model, Result result, Effects& effects) &&;
    // What the reply gets when the user cancels the popup.
    std::string cancelled() const;
    // The firmware the work needs, as major, minor and patch: a Bitcoin PSBT and a Bitcoin
    // address need a newer one than the rest.
    std::array<std::uint32_t, 3> firmware_needed() const;
};

// The continuation of one device request.
using DeviceReply = Continuation<jade_link::JadeResult>;
using Link = jade_link::JadeLink<DeviceReply>;

struct Session {
    WalletId wallet_id;
    velmarin_wallet::wallet_file::JadeValue
        jade;  // device id and root xpub, as the wallet has them
    Network network = Network::Mainnet;
    std::optional<velmarin_wallet::jade::sign::Multisig> multisig{};  // the AMP2 account's
    Work work{};
    ui::page::JadeSignStep step = ui::page::JadeSignStep::Connect;
    std::optional<std::string> hint{};  // why no device is ready yet
    std::deque<std::string> devices{};  // the names of the last scan not tried yet
    std::optional<Link> link{};
    std::optional<velmarin_wallet::timer_mng::TimerId> rescan_timer{};
    std::optional<HttpReqId> pinserver_request{};
    // The firmware version the linked device reported when it passed its checks; a work that
    // takes over an unlocked session is held to its own minimum against it.
    std::optional<std::string> firmware{};
    bool scanning = true;
    bool check_device_id = false;  // the last scan found more than one device
    bool unlocked = false;
    bool registered = false;  // the multisig was registered during this session

    // The device id of the link, to route the transport's events.
    std::optional<velmarin_wallet::device::DeviceId> device() const {
        return link ? link->jade.device() : std::nullopt;
    }
};

// The Liquid network the device is told for the wallet's network, and the Bitcoin one.
velmarin_wallet::jade::protocol::JadeNetwork liquid_network(Network network);
velmarin_wallet::jade::protocol::JadeNetwork bitcoin_network(Network network);

// The popup of the session.
ui::UiPage view(const Session& session, const Model& model);

}  // namespace velmarin_desktop::model::jade_sign
