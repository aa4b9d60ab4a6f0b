// The coin selections of a peg's funding transaction: their arguments, their results, the memo
// that keeps the last few of them, and the seam through which the selectors are called.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "velmarin_common/src/btc_select.h"
#include "velmarin_common/src/utxo_select.h"
#include "velmarin_desktop/src/ui/values.h"

namespace velmarin_desktop::model::peg {

namespace utxo_select = velmarin_common::utxo_select;
namespace btc_select = velmarin_common::btc_select;

// The arguments of one selection: a Liquid one for a peg-out, a Bitcoin one for a peg-in. Equal
// arguments are equal in every field, down to each coin's outpoint and each recipient's address,
// so that the memo never answers for coins or amounts other than those asked about.
struct SelectArgs {
    struct Liquid {
        utxo_select::Args args;
        friend bool operator==(const Liquid&, const Liquid&) = default;
    };
    struct Bitcoin {
        btc_select::Args args;
        friend bool operator==(const Bitcoin&, const Bitcoin&) = default;
    };
    std::variant<Liquid, Bitcoin> kind;
    friend bool operator==(const SelectArgs&, const SelectArgs&) = default;
};

// A selection's result: the coins, change and fee of the funding transaction.
struct Selection {
    struct Liquid {
        utxo_select::Res res;
        friend bool operator==(const Liquid&, const Liquid&) = default;
    };
    struct Bitcoin {
        btc_select::Res res;
        friend bool operator==(const Bitcoin&, const Bitcoin&) = default;
    };
    std::variant<Liquid, Bitcoin> kind;

    ui::Chain chain() const;
    // What reaches the peg address: the first updated recipient's amount (0 without one).
    std::uint64_t peg_amount() const;
    std::uint64_t network_fee() const;
    friend bool operator==(const Selection&, const Selection&) = default;
};

// Why a selection failed: `is_final` when it refused its arguments (the selector's own text);
// otherwise the wallet is short of funds and `message` is the insufficient-balance text.
struct SelectError {
    std::string message;
    bool is_final = false;
    friend bool operator==(const SelectError&, const SelectError&) = default;
};

using SelectResult = std::expected<Selection, SelectError>;

// The selectors the calculation calls: the real ones unless a test counts or fixes them.
struct Selectors {
    std::function<std::expected<utxo_select::Res, utxo_select::Error>(utxo_select::Args)> liquid =
        utxo_select::select;
    std::function<std::expected<btc_select::Res, btc_select::Error>(btc_select::Args)> bitcoin =
        btc_select::select;
};

// The last selections, oldest first, failures kept like successes. A view renders the form on
// every frame with the same inputs, and Continue must fund the order with the very coins that
// priced what the user saw: both find their selection here instead of selecting again.
class SelectionMemo {
public:
    static constexpr std::size_t kCapacity = 4;
    using Entry = std::pair<SelectArgs, SelectResult>;

    // A copy of the result stored for equal arguments; otherwise `run`'s result, stored after
    // the oldest entry made room when the memo was full.
    SelectResult find_or_run(const SelectArgs& args,
                             const std::function<SelectResult(const SelectArgs&)>& run);
    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
    // The calculation reads the dialog through a const reference, so the memo is filled through
    // a mutable member; a second look-up while one runs would be a bug.
    bool borrowed_ = false;
};

}  // namespace velmarin_desktop::model::peg
