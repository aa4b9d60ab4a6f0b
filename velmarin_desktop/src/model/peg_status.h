// The status popup of one stored peg order. It keeps no copy of the order: every render reads
// the wallet's stored record and the server's last pushed status of it, so pushes and status
// answers show up on the next render. Besides what the popup shows, it holds only the two edits
// of a peg-out (the return address and the payout fee rate) and which answer it waits for.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "velmarin_api/src/hash_n.h"
#include "velmarin_desktop/src/model/fwd.h"
#include "velmarin_desktop/src/ui/msg.h"
#include "velmarin_desktop/src/ui/page.h"

namespace velmarin_desktop::model::peg_status {

// The id of one request of the popup: a wallet address or a server edit. Ids never repeat within
// a run, so an answer for a popup closed and opened again in between is never taken for the
// new one's.
struct RequestId {
    std::uint64_t value = 0;

    // The next id of the counter, from 1 on; safe from any thread.
    static RequestId next() { return RequestId{counter.fetch_add(1)}; }
    friend auto operator<=>(const RequestId&, const RequestId&) = default;

    inline static std::atomic<std::uint64_t> counter{1};
};

namespace edit {
struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
};
// A receive address of the wallet was asked for.
struct WaitingAddress {
    RequestId id;
    friend bool operator==(const WaitingAddress&, const WaitingAddress&) = default;
};
// A return address or a payout fee rate went to the server.
struct WaitingEdit {
    RequestId id;
    friend bool operator==(const WaitingEdit&, const WaitingEdit&) = default;
};
}  // namespace edit
using EditState = std::variant<edit::Idle, edit::WaitingAddress, edit::WaitingEdit>;

// What the popup asks of the application model.
namespace outcome {
struct None {
    friend bool operator==(const None&, const None&) = default;
};
struct Close {
    friend bool operator==(const Close&, const Close&) = default;
};
struct Error {
    std::string text;
    friend bool operator==(const Error&, const Error&) = default;
};
// Ask the wallet for a Liquid receive address.
struct RequestAddress {
    RequestId request;
    WalletId wallet;
    friend bool operator==(const RequestAddress&, const RequestAddress&) = default;
};
// Send the return address to the server; its answer goes to `edit_done` with `request`.
struct PegReturnAddress {
    std::string address;
    WalletId wallet;
    velmarin_api::HashN<32> order_id;
    RequestId request;
    friend bool operator==(const PegReturnAddress&, const PegReturnAddress&) = default;
};
// Send the payout fee rate (sat/vB) to the server; its answer goes to `edit_done` with `request`.
struct PegEdit {
    velmarin_api::HashN<32> order_id;
    WalletId wallet;
    double fee_rate = 0;
    RequestId request;
    friend bool operator==(const PegEdit&, const PegEdit&) = default;
};
}  // namespace outcome
using Outcome = std::variant<outcome::None, outcome::Close, outcome::Error, outcome::RequestAddress,
                             outcome::PegReturnAddress, outcome::PegEdit>;

// The answer to a wallet-address request: the address, or the text of why there is none.
using AddressResult = std::expected<std::string, std::string>;
// The answer to an edit: nothing, or the text of why it failed.
using EditResult = std::expected<void, std::string>;

struct Model {
    WalletId wallet;
    velmarin_api::HashN<32> order_id;
    // The chosen payout fee-rate row; none until the user picks one.
    std::optional<std::size_t> fee_rate_index;
    std::string return_address;   // as typed, or as the wallet gave it
    std::string custom_fee_rate;  // in sat/vB, as typed
    EditState edit = edit::Idle{};

    // One message of the popup. A refusal is an `Error` and changes nothing.
    Outcome update(const Wallets& wallets, const ui::UiPegStatus& message);
    // The wallet's address for request `id`: sent to the server at once as the return address.
    // An answer the popup no longer waits for is dropped.
    Outcome address_ready(RequestId id, AddressResult result);
    // The server's answer to edit `id`; an answer the popup no longer waits for is dropped.
    Outcome edit_done(RequestId id, EditResult result);
    // The popup, or nothing while the wallet is closed or no longer holds the order.
    ui::Pages view(const Wallets& wallets) const;
};

// A deposit's or a payout's amount as the server signs it, by its magnitude: "0.01000000 LBTC".
std::string signed_amount_text(std::int64_t amount, std::string_view ticker);

}  // namespace velmarin_desktop::model::peg_status
