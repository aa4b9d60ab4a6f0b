// The records of one peg dialog besides its form fields: the request ids, the fee estimates per
// wallet, the stages of the order with what Continue settled and what the server created, and
// the outcomes the dialog hands to the application core.
#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/bitcoin/src/transaction.h"
#include "platform/elements/src/transaction.h"
#include "velmarin_api/src/hash_n.h"
#include "velmarin_api/src/peg.h"
#include "velmarin_desktop/src/model/fwd.h"
#include "velmarin_desktop/src/model/peg/selection.h"
#include "velmarin_desktop/src/ui/peg.h"
#include "velmarin_desktop/src/ui/values.h"
#include "velmarin_wallet/src/bdk_mng/manager.h"
#include "velmarin_wallet/src/network.h"
#include "velmarin_wallet/src/wallet_file.h"
#include "velmarin_wallet/src/zorv_mng/manager.h"

namespace velmarin_desktop::model::peg {

// The id of a request whose answer the dialog waits for. Ids come from one counter for the whole
// process, so an answer meant for a closed or superseded dialog never carries a live id.
struct RequestId {
    std::uint64_t value = 0;

    // The next id of the counter, from 1 on; safe from any thread.
    static RequestId next() { return RequestId{counter.fetch_add(1)}; }
    friend auto operator<=>(const RequestId&, const RequestId&) = default;

    inline static std::atomic<std::uint64_t> counter{1};
};

// The Bitcoin fee estimates of one wallet, in satoshi per 1000 weight units.
namespace estimates {
struct Requested {
    friend bool operator==(const Requested&, const Requested&) = default;
};
// The request failed: only the custom rate can be used.
struct Failed {
    friend bool operator==(const Failed&, const Failed&) = default;
};
// For 1, 3 and 6 blocks.
struct Ready {
    std::uint64_t fast = 0;
    std::uint64_t normal = 0;
    std::uint64_t slow = 0;
    friend bool operator==(const Ready&, const Ready&) = default;
};
}  // namespace estimates
using Estimates = std::variant<estimates::Requested, estimates::Failed, estimates::Ready>;

// Where the funding transaction of a created order stands; the page gets it as it is.
using TxStage = ui::TxStage;

struct Outcome;

// What Continue settled for the order.
struct Pending {
    // The payout fee rate in sat/vB, only for a peg-out paid from a wallet.
    std::optional<double> payout_fee_rate;
    std::optional<WalletId> recv_wallet;  // when a wallet receives the payout
    std::string from_label;
    std::string to_label;   // the typed address when the payout goes to one
    std::string recv_addr;  // where the payout goes; empty until the wallet's address arrives
    // The funding transaction's coins; absent when someone else pays the deposit.
    std::optional<Selection> selection;
    // The calculation's amounts at Continue, in satoshi; meaningful only with a selection.
    std::uint64_t total = 0;
    std::uint64_t network_fee = 0;
    std::uint64_t peg_amount = 0;
    std::uint64_t recv_amount = 0;
    // The order's wallet: the sending one, or the receiving one when someone else sends. The
    // order is asked for through its server link and kept in its file.
    WalletId wallet;
    bool peg_in = false;  // BTC to L-BTC
    velmarin_wallet::network::Network network = velmarin_wallet::network::Network::Mainnet;

    // The server's Peg request for this order: where the payout goes, the direction, and the
    // payout fee rate of a peg-out from a wallet; nothing else.
    velmarin_api::PegRequest peg_request() const;
    friend bool operator==(const Pending&, const Pending&) = default;
};

// An order the server created.
struct Order {
    Pending pending;
    std::string peg_addr;  // where the deposit goes
    velmarin_api::HashN<32> order_id;
    std::uint64_t created_at = 0;  // ms since the Unix epoch by the local clock; 0 before it
    TxStage tx_stage = TxStage::External;

    // The order's records: one for its wallet, then one for a receiving wallet that is another
    // wallet. Only the sending wallet's record carries the funding transaction's id.
    Outcome store(std::optional<std::string> txid) const;
    friend bool operator==(const Order&, const Order&) = default;
};

// The stages of the dialog.
namespace state {
// The form is editable: at open, and again after a request failed.
struct Edit {
    friend bool operator==(const Edit&, const Edit&) = default;
};
// Continue was accepted; waiting for the receiving wallet's address, then for the order.
struct Requesting {
    Pending pending;
    RequestId id;
    friend bool operator==(const Requesting&, const Requesting&) = default;
};
struct Created {
    Order order;
    friend bool operator==(const Created&, const Created&) = default;
};
// The funding transaction was broadcast.
struct Sent {
    std::string txid;
    bool peg_in = false;
    friend bool operator==(const Sent&, const Sent&) = default;
};
}  // namespace state
using State = std::variant<state::Edit, state::Requesting, state::Created, state::Sent>;

// What the dialog asks of the application core. Requests, records and transactions travel boxed,
// so that the common outcomes stay small; `Many` is carried out depth first, in list order.
struct Outcome {
    struct None {};
    struct Many {
        std::vector<Outcome> list;
    };
    struct Close {};
    // Store an order record in that wallet's file.
    struct StoreOrder {
        std::unique_ptr<velmarin_wallet::wallet_file::Peg> record;
        WalletId wallet;
    };
    // Show the text in an error popup.
    struct Error {
        std::string text;
    };
    // Fetch that wallet's Bitcoin fee estimates on that connection.
    struct FetchEstimates {
        WalletId wallet;
        velmarin_wallet::bdk_mng::ElectrumId electrum;
    };
    // Get a receive address of that wallet on that chain.
    struct RequestAddress {
        RequestId id;
        WalletId wallet;
        ui::Chain chain = ui::Chain::Liquid;
    };
    // Send the server's Peg request through that wallet's server link.
    struct Peg {
        std::unique_ptr<velmarin_api::PegRequest> body;
        RequestId id;
        WalletId wallet;
    };
    struct CreateLiquidTx {
        std::unique_ptr<velmarin_wallet::zorv_mng::CreateTxRequest> request;
        WalletId wallet;
    };
    struct CreateBitcoinTx {
        std::unique_ptr<velmarin_wallet::bdk_mng::CreateTxRequest> request;
        WalletId wallet;
    };
    struct BroadcastLiquid {
        std::unique_ptr<elements::Transaction> tx;
        WalletId wallet;
        velmarin_wallet::zorv_mng::ElectrumId electrum;
    };
    struct BroadcastBitcoin {
        std::unique_ptr<bitcoin::Transaction> tx;
        WalletId wallet;
        velmarin_wallet::bdk_mng::ElectrumId electrum;
    };
    using Kind =
        std::variant<None, Many, Close, StoreOrder, Error, FetchEstimates, RequestAddress, Peg,
                     CreateLiquidTx, CreateBitcoinTx, BroadcastLiquid, BroadcastBitcoin>;

    Kind kind;

    Outcome() = default;
    template <class T>
        requires std::is_constructible_v<Kind, T&&> && (!std::is_same_v<std::decay_t<T>, Outcome>)
    Outcome(T&& outcome) : kind(std::forward<T>(outcome)) {}
};

// Hands `apply` every outcome within `outcome` that is not a `Many`, depth first in list order:
// the order in which the core carries them out. A `None` is handed on like any other.
void walk(Outcome outcome, const std::function<void(Outcome)>& apply);

}  // namespace velmarin_desktop::model::peg
