// The peg dialog's sides as the pages offer them and send them back, its label/value rows, the
// amounts part of its form and the order it created.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "velmarin_desktop/src/ui/values.h"
#include "velmarin_wallet/src/kv_man.h"

namespace velmarin_desktop::ui {

namespace peg_choice {
// That open wallet's side on that chain.
struct Wallet {
    velmarin_wallet::kv_man::DbId wallet;
    Chain chain = Chain::Liquid;
    friend bool operator==(const Wallet&, const Wallet&) = default;
};
// Someone else pays the deposit: only a sending side.
struct External {
    friend bool operator==(const External&, const External&) = default;
};
// The payout goes to an address the user types: only a receiving side.
struct Address {
    friend bool operator==(const Address&, const Address&) = default;
};
}  // namespace peg_choice

// One side of a peg. Equal ids are the same variant and, for a wallet, the same wallet and chain.
using PegChoiceId = std::variant<peg_choice::Wallet, peg_choice::External, peg_choice::Address>;

// One entry of a side select.
struct PegChoice {
    std::string label;
    PegChoiceId id;
    friend bool operator==(const PegChoice&, const PegChoice&) = default;
};

// One label/value line under the peg amounts.
struct PegFeeRow {
    std::string label;
    std::string value;
    friend bool operator==(const PegFeeRow&, const PegFeeRow&) = default;
};

// Where the funding transaction of a created order stands; one byte.
enum class TxStage : std::uint8_t {
    External,  // someone else pays the deposit: nothing to send
    Ready,     // may be sent
    Signing,   // being created and signed
    Sending,   // signed and handed to the broadcast
};

// The amounts and fees of the peg form, every text final.
struct PegAmounts {
    std::string send_ticker;
    std::string recv_ticker;
    // The texts of the two amount inputs: the one typed, and the one worked out (or empty).
    std::string send_amount;
    std::string recv_amount;
    std::string fee_title;
    std::vector<std::string> fee_rates;  // the fee-rate choices; empty: no choice is shown
    std::vector<PegFeeRow> rows;
    std::optional<std::string> error;   // why no valid amounts can be given
    std::optional<std::string> notice;  // a warning about the amounts
    std::optional<std::uint32_t> fee_rate_index;
    // Changes whenever the model itself rewrote the typed amount: only then does the page take
    // the amount texts over.
    std::uint32_t amount_rev = 0;
    bool amount_is_recv = false;  // the typed amount is the receive amount
    bool custom_fee = false;      // the selected choice is the custom rate
    bool ready = false;           // the amounts are complete and without error
    friend bool operator==(const PegAmounts&, const PegAmounts&) = default;
};

// An order the server created, before its deposit is paid.
struct PegOrder {
    std::string from;  // the labels of the two sides
    std::string to;
    std::string peg_address;      // where the deposit goes
    std::string recv_address;     // where the payout goes
    std::string order_id;         // 64 lower-case hex digits
    std::vector<PegFeeRow> rows;  // send, network fee, peg amount, receive; none for someone else
    bool peg_out = false;
    TxStage tx_stage = TxStage::External;
    friend bool operator==(const PegOrder&, const PegOrder&) = default;
};

}  // namespace velmarin_desktop::ui
