/*
 * Chooses the coins, the change outputs and the network fee of a Liquid send. select logs the
 * request and the outcome around try_select, which sorts the coins, has checked_targets validate
 * the amounts, picks inputs for every asset but the policy asset and picks the policy asset's
 * inputs last. That order is needed because the L-BTC coins also pay the fee, which depends on the
 * weight of everything chosen before. The limits enforced by checked_targets keep the later sums
 * and products within 64 bits. The remaining functions hold the weight table, the fee formula and
 * the text forms for the log.
 */
#include "velmarin_common/src/utxo_select.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "platform/base/src/assert.h"
#include "platform/base/src/expected.h"
#include "platform/base/src/log.h"
#include "velmarin_common/src/coin_select.h"

namespace velmarin_common::utxo_select {
namespace {

constexpr std::string_view kLogTarget = "velmarin_common::utxo_select";

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();
// Per-asset totals stay below this, far above any real supply, so sums of them never overflow.
constexpr std::uint64_t kAmountLimit = std::uint64_t{1} << 62;
// The fee rate of 0.1 sat/vB makes one satoshi pay for 40 weight units; the L-BTC search
// measures coin values in weight units.
constexpr std::uint64_t kWeightPerSat = 40;
// The largest L-BTC total whose weight value fits 64 bits.
constexpr std::uint64_t kMaxBitcoinTotal = kMaxU64 / kWeightPerSat;
// Counted once per transaction, whatever its inputs and outputs are.
constexpr std::uint64_t kBaseWeight = 222;

std::unexpected<Error> invalid_args(std::string_view message) {
    return std::unexpected(Error{Error::InvalidArgs{message}});
}
std::unexpected<Error> insufficient_funds() {
    return std::unexpected(Error{Error::InsufficientFunds{}});
}

// A wrapped sum would turn a huge weight into a tiny fee, so overflow stops the program instead of
// passing on.
std::uint64_t add_weight(std::uint64_t a, std::uint64_t b) {
    VM_ASSERT(b <= kMaxU64 - a, "weight overflow");
    return a + b;
}

// Adds `value` to `total` unless the sum overflows or reaches 2^62.
bool add_amount(std::uint64_t& total, std::uint64_t value) {
    // The first test has to come first: it makes sure that the sum in the second cannot wrap. An
    // accepted total is at most 2^62 - 1.
    if (value > kMaxU64 - total || total + value >= kAmountLimit) return false;
    total += value;
    return true;
}

// Overflow is an assertion here and not an error for the caller, because the amounts are expected
// to have passed checked_targets, which bounds each asset's total.
std::uint64_t sum_values(std::span<const std::uint64_t> values) {
    std::uint64_t sum = 0;
    for (const std::uint64_t v : values) {
        VM_ASSERT(v <= kMaxU64 - sum, "amount overflow");
        sum += v;
    }
    return sum;
}

std::vector<std::uint64_t> values_of(std::span<const Utxo> utxos) {
    std::vector<std::uint64_t> values;
    values.reserve(utxos.size());
    for (const auto& u : utxos) values.push_back(u.value);
    return values;
}

std::uint64_t input_weights(std::span<const Utxo> utxos) {
    std::uint64_t weight = 0;
    for (const auto& u : utxos) weight = add_weight(weight, input_weight(u.wallet));
    return weight;
}

// The coins whose `key` is one of `keys` (as often as it occurs there), in candidate order.
template <class Key>
std::vector<Utxo> take_by(std::span<const std::uint64_t> keys, std::span<const Utxo> candidates,
                          Key key) {
    // The coin search works on bare numbers, and this maps its answer back to coins. Keys 5, 5 and
    // 7 over coins of 5, 5, 5 and 7 take the first two fives and the seven. Coins with equal keys
    // are interchangeable to the search, so the earlier one wins.
    std::map<std::uint64_t, std::size_t> counts;
    for (const std::uint64_t k : keys) ++counts[k];
    std::vector<Utxo> taken;
    taken.reserve(keys.size());
    for (const auto& c : candidates) {
        auto it = counts.find(key(c));
        if (it != counts.end() && it->second > 0) {
            --it->second;
            taken.push_back(c);
        }
    }
    return taken;
}

// 40 × value − input weight, the coin's worth in weight units once its input is paid for; 0
// for a coin that costs more than it brings. The value was checked to fit.
std::uint64_t effective_value(const Utxo& u) {
    // A Native coin of 1000 sat is worth 40000 - 275 = 39725 units. One of 6 sat brings 240 units
    // against a cost of 275 and so gives 0.
    const std::uint64_t worth = u.value * kWeightPerSat;
    const std::uint64_t cost = input_weight(u.wallet);
    return worth > cost ? worth - cost : 0;
}

// The outcome of the L-BTC stage. The recipients pass through it because deducting the fee changes
// one of their amounts.
struct BitcoinSelection {
    std::vector<Utxo> inputs;
    std::optional<Change> change;
    std::uint64_t network_fee = 0;
    std::vector<Recipient> recipients;
};

// The L-BTC inputs, change and fee of a transaction whose other parts weigh `fixed_weight` and
// whose recipients ask for `target` L-BTC. `candidates` are the L-BTC coins in coin order.
std::expected<BitcoinSelection, Error> select_bitcoin_inputs(
    const Args& args, std::vector<Recipient> recipients, std::span<const Utxo> candidates,
    const std::map<AssetId, WalletType>& change_wallets, std::uint64_t fixed_weight,
    std::uint64_t target) {
    // A send of other assets only, with no L-BTC at hand, gets an error of its own. With an L-BTC
    // amount asked for, the same lack of coins ends as InsufficientFunds below.
    if (target == 0 && candidates.empty()) {
        return std::unexpected(Error{Error::NoUtxosForNetworkFee{}});
    }
    const auto change_account = change_wallets.find(args.policy_asset);
    if (change_account == change_wallets.end()) return insufficient_funds();
    const WalletType change_wallet = change_account->second;
    const std::uint64_t change_weight = output_weight(change_wallet);

    const std::vector<std::uint64_t> values = values_of(candidates);
    const std::uint64_t total = sum_values(values);
    // Coins that equal the target leave nothing for the fee, which is acceptable only when a
    // recipient bears it.
    if (total < target || (total == target && !args.deduct_fee)) return insufficient_funds();

    BitcoinSelection out;
    // Here the coins only have to cover the target, since the fee comes out of a recipient's
    // amount. The selection therefore does not depend on the fee, and the fee can be computed once
    // the inputs are known.
    if (args.deduct_fee) {
        const auto chosen = args.use_all_utxos ? std::optional(values)
                                               : coin_select::no_change_or_naive(target, values);
        // Relies on the search finding a selection whenever the coins cover the target, which was
        // checked above.
        VM_ASSERT(chosen.has_value(), "must not fail");
        out.inputs = select_utxos(*chosen, candidates);
        // The whole excess becomes change, however small. With one Native coin of 8000, a target
        // of 5000 and one Native recipient, the change is 3000, the weight is 222 + 266 + 275 +
        // 266 = 1029 and the fee is 26, so the recipient gets 4974.
        const std::uint64_t excess = sum_values(*chosen) - target;
        std::uint64_t weight = add_weight(fixed_weight, input_weights(out.inputs));
        if (excess > 0) {
            weight = add_weight(weight, change_weight);
            out.change = Change{change_wallet, args.policy_asset, excess};
        }
        out.network_fee = weight_to_fee(weight);
        // Fails when the fee would use up the recipient's whole amount.
        out.recipients =
            VM_TRY(updated_recipients(std::move(recipients), out.network_fee, args.deduct_fee));
        return out;
    }
    out.recipients = std::move(recipients);

    if (args.use_all_utxos) {
        out.inputs.assign(candidates.begin(), candidates.end());
        // With a fixed weight of 488 and one Native input, the fee is 20 without change and 26
        // with it. An excess of 19 fails, one of 22 goes to the fee entirely, and one of 100 gives
        // a fee of 26 and change of 74.
        const std::uint64_t excess = total - target;
        const std::uint64_t weight = add_weight(fixed_weight, input_weights(out.inputs));
        if (excess < weight_to_fee(weight)) return insufficient_funds();
        const std::uint64_t fee_with_change = weight_to_fee(add_weight(weight, change_weight));
        // Strictly greater, so that the change is at least 1. At or below this limit a change
        // output would cost all that it could hold.
        if (excess > fee_with_change) {
            out.network_fee = fee_with_change;
            out.change = Change{change_wallet, args.policy_asset, excess - fee_with_change};
        } else {
            out.network_fee = excess;
        }
        return out;
    }

    // First a selection that needs no change: its worth in weight units pays the target, the
    // fixed part and its own inputs, and falls short of paying for a change output too.
    std::vector<std::uint64_t> effective;
    // Coins that cost at least as much as they bring are left out, as they could not help to reach
    // the sum.
    for (const auto& c : candidates) {
        if (const std::uint64_t e = effective_value(c); e > 0) effective.push_back(e);
    }
    // A target beyond 64 bits is beyond the worth of every coin together: nothing to search.
    const bool target_fits = target <= (kMaxU64 - fixed_weight) / kWeightPerSat;
    // For a target of 1000 and a fixed weight of 488 the search aims at 40488 units with a
    // tolerance of 266, the weight of a Native change output. A Native coin of 1020 is worth 40800
    // - 275 = 40525, which lies within that range, and leaves a fee of 20.
    const auto found = target_fits ? coin_select::in_range(fixed_weight + kWeightPerSat * target,
                                                           change_weight, 0, effective)
                                   : std::nullopt;
    if (found) {
        // The search returned weight units, not satoshis, so the coins have to be matched by
        // effective_value, the same key that built its input. Coins worth 0 were never offered to
        // it and cannot match.
        out.inputs = take_by(*found, candidates, effective_value);
        const std::uint64_t fee_without_change = sum_values(values_of(out.inputs)) - target;
        const std::uint64_t min_fee_without_change =
            weight_to_fee(add_weight(fixed_weight, input_weights(out.inputs)));
        // Holds because 40 times the surplus is at least the transaction's weight. The surplus is
        // a whole number of satoshis, so it is also at least that weight divided by 40 and rounded
        // up, which is the minimum fee.
        VM_ASSERT(fee_without_change >= min_fee_without_change,
                  "assertion failed: fee_without_change >= min_fee_without_change");
        out.network_fee = fee_without_change;
        return out;
    }

    // Otherwise coins in coin order until they pay the target and the fee with a change output.
    std::uint64_t taken = 0;
    // The change output is weighed from the start, since this path normally ends with one.
    std::uint64_t weight = add_weight(fixed_weight, change_weight);
    // The fee grows with every coin, so it is computed anew each time. For a target of 1000 with
    // Native coins of 900 and 500 and a fixed weight of 488, the first coin falls short. With the
    // second the weight is 1304 and the fee 33, which leaves change of 1400 - 1000 - 33 = 367.
    for (const auto& c : candidates) {
        out.inputs.push_back(c);
        taken += c.value;
        weight = add_weight(weight, input_weight(c.wallet));
        const std::uint64_t fee = weight_to_fee(weight);
        if (taken >= target + fee) {
            // A surplus of exactly the fee would make a change of 0, which no output can carry:
            // the fee of the transaction with the change paid without it is still enough.
            if (taken - target == fee) {
                out.network_fee = taken - target;
            } else {
                out.network_fee = fee;
                out.change = Change{change_wallet, args.policy_asset, taken - target - fee};
            }
            return out;
        }
    }
    // Reached when not even all the coins together pay the target and the fee of a transaction
    // with change.
    return insufficient_funds();
}

std::expected<Res, Error> try_select(Args args) {
    // Sets the coin order that the steps below rely on: the lists per asset, the matching in
    // take_by and the fallback loop all take coins in this sequence. It has to come before any of
    // them.
    std::ranges::sort(args.utxos);

    // The L-BTC search multiplies values by 40.
    const auto targets = VM_TRY(checked_targets(args.utxos, args.recipients, args.deduct_fee,
                                                args.policy_asset, args.policy_asset));
    // Worked out from all the coins, not just the chosen ones, so an asset's change wallet is
    // known before any selection.
    const auto change = change_wallets(args.utxos, args.force_change_wallets);

    // The other assets go first, because their inputs and change add weight that the L-BTC coins
    // have to pay for.
    AssetSelection assets = VM_TRY(
        select_asset_inputs(args.policy_asset, args.utxos, targets, change, args.use_all_utxos));

    std::vector<WalletType> input_kinds;
    for (const auto& u : assets.inputs) input_kinds.push_back(u.wallet);
    std::vector<RecipientAddress> outputs;
    for (const auto& r : args.recipients) outputs.push_back(r.address);
    std::vector<WalletType> change_kinds;
    for (const auto& c : assets.change) change_kinds.push_back(c.wallet);
    // The weight of everything except the L-BTC inputs and the L-BTC change. One AMP input, one
    // recipient of the Native kind and one AMP change output give 222 + 526 + 266 + 270 = 1284.
    const std::uint64_t fixed_weight = tx_weight(input_kinds, outputs, change_kinds);

    std::vector<Utxo> candidates;
    for (const auto& u : args.utxos) {
        if (u.asset_id == args.policy_asset) candidates.push_back(u);
    }
    const auto target = targets.find(args.policy_asset);
    // The recipients are moved out of args while args itself is passed by reference, so
    // select_bitcoin_inputs must use its own parameter and not args.recipients. Without an L-BTC
    // recipient the target is 0 and the coins pay only the fee.
    auto bitcoin =
        VM_TRY(select_bitcoin_inputs(args, std::move(args.recipients), candidates, change,
                                     fixed_weight, target == targets.end() ? 0 : target->second));

    Res res;
    // The other assets' inputs come first and the L-BTC inputs after them; the change list follows
    // the same order.
    res.inputs = std::move(assets.inputs);
    res.inputs.insert(res.inputs.end(), bitcoin.inputs.begin(), bitcoin.inputs.end());
    res.updated_recipients = std::move(bitcoin.recipients);
    res.change = std::move(assets.change);
    if (bitcoin.change) res.change.push_back(*bitcoin.change);
    res.network_fee = bitcoin.network_fee;
    return res;
}

template <class Item, class Show>
std::string joined(std::span<const Item> items, Show show) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        out += show(items[i]);
    }
    out += "]";
    return out;
}

std::string address_text(const RecipientAddress& address) {
    if (const auto* known = std::get_if<RecipientAddress::Known>(&address.kind)) {
        return known->address.to_string();
    }
    return std::string(to_string(std::get<RecipientAddress::Unknown>(address.kind).wallet));
}

// The multi-line debug form: one field or item per line, nested values indented by four spaces.
std::string indented(std::string_view text) {
    // The first line gets its indent here and each later one after its line break. Callers add the
    // final line break themselves, since one inside the text would leave four spaces at the end.
    std::string out = "    ";
    for (const char c : text) {
        out += c;
        if (c == '\n') out += "    ";
    }
    return out;
}

std::string debug_address(const RecipientAddress& address) {
    if (const auto* known = std::get_if<RecipientAddress::Known>(&address.kind)) {
        return fmt::format("Known({})", known->address.to_string());
    }
    return fmt::format("Unknown({})",
                       to_string(std::get<RecipientAddress::Unknown>(address.kind).wallet));
}

}  // namespace

namespace {

struct KindInfo {
    std::string_view name;
    std::uint64_t input_weight;
    std::uint64_t output_weight;
};

const KindInfo& info(WalletType wallet) {
    // The rows are indexed by the enumerator's numeric value, so their order has to follow
    // WalletType. An enumerator beyond the last row trips the assertion below.
    static constexpr KindInfo kKinds[] = {
        {"Native", 275, 266}, {"Nested", 367, 270}, {"AMP2", 387, 314}, {"AMP", 526, 270}};
    const auto index = static_cast<std::size_t>(wallet);
    VM_ASSERT(index < std::size(kKinds), "unknown wallet type");
    return kKinds[index];
}

}  // namespace

// Validates the amounts and returns the sum asked for per asset. An asset without a recipient gets
// no entry, which the selection code reads as a target of 0. The checks run in a fixed order, so
// arguments with several faults report the first one.
std::expected<std::map<AssetId, std::uint64_t>, Error> checked_targets(
    std::span<const Utxo> utxos, std::span<const Recipient> recipients,
    std::optional<std::size_t> deduct_fee, const AssetId& deduct_asset,
    const std::optional<AssetId>& weighed_asset) {
    if (std::ranges::any_of(utxos, [](const Utxo& u) { return u.value == 0; })) {
        return invalid_args("utxo value is 0");
    }
    std::map<AssetId, std::uint64_t> totals;
    for (const auto& u : utxos) {
        if (!add_amount(totals[u.asset_id], u.value)) return invalid_args("amount overflow");
    }
    // Only the asset whose coins are measured in weight units needs this tighter limit, about 4.6
    // × 10^17. With the total inside it, each coin's value times 40 fits too, which
    // effective_value depends on.
    if (weighed_asset) {
        if (auto it = totals.find(*weighed_asset);
            it != totals.end() && it->second > kMaxBitcoinTotal) {
            return invalid_args("amount overflow");
        }
    }
    if (std::ranges::any_of(recipients, [](const Recipient& r) { return r.amount == 0; })) {
        return invalid_args("recipient amount is 0");
    }
    if (deduct_fee) {
        // Has to come before the asset check, which uses the index to read the recipient.
        if (*deduct_fee >= recipients.size()) {
            return invalid_args("can't deduct network fee from the output, no such index");
        }
        if (recipients[*deduct_fee].asset_id != deduct_asset) {
            return invalid_args("can't deduct network fee from the output, different asset");
        }
    }
    std::map<AssetId, std::uint64_t> targets;
    // Several recipients of one asset are added up, because the coins are chosen for the asset's
    // sum and not per recipient.
    for (const auto& r : recipients) {
        if (!add_amount(targets[r.asset_id], r.amount)) return invalid_args("amount overflow");
    }
    return targets;
}

std::string deduct_fee_text(const std::optional<std::size_t>& index) {
    return index ? fmt::format("Some({})", *index) : "None";
}

// Each field is indented as a whole, so a value that is itself a record or a list moves four
// spaces further in with every level of nesting.
std::string debug_record(std::string_view name, const DebugFields& fields) {
    std::string out = fmt::format("{} {{\n", name);
    for (const auto& [key, value] : fields) {
        out += indented(fmt::format("{}: {},", key, value)) + "\n";
    }
    return out + "}";
}

// An empty list stays on one line as "[]", without the line breaks of a filled one.
std::string debug_list(const std::vector<std::string>& items) {
    if (items.empty()) return "[]";
    std::string out = "[\n";
    for (const auto& item : items) out += indented(item + ",") + "\n";
    return out + "]";
}

// Used for the outer Ok and Err of a result, with the content indented on its own lines and
// followed by a comma.
std::string debug_wrapped(std::string_view name, std::string_view text) {
    return fmt::format("{}(\n{},\n)", name, indented(text));
}

std::string debug_text(const Utxo& u) {
    return debug_record("Utxo", {{"wallet", std::string(to_string(u.wallet))},
                                 {"asset_id", u.asset_id.to_string()},
                                 {"value", fmt::format("{}", u.value)},
                                 {"txid", u.txid.to_string()},
                                 {"vout", fmt::format("{}", u.vout)}});
}

std::string debug_text(const Recipient& r) {
    return debug_record("Recipient", {{"address", debug_address(r.address)},
                                      {"asset_id", r.asset_id.to_string()},
                                      {"amount", fmt::format("{}", r.amount)}});
}

std::string debug_text(const Change& c) {
    return debug_record("Change", {{"wallet", std::string(to_string(c.wallet))},
                                   {"asset_id", c.asset_id.to_string()},
                                   {"value", fmt::format("{}", c.value)}});
}

std::string debug_text(const Error& error) {
    if (const auto* invalid = std::get_if<Error::InvalidArgs>(&error.kind)) {
        return fmt::format("InvalidArgs(\"{}\")", invalid->message);
    }
    // The last text stands for whatever alternative is left, so a new kind of error needs a branch
    // here and in what(), or it would appear as the missing network fee.
    return std::holds_alternative<Error::InsufficientFunds>(error.kind) ? "InsufficientFunds"
                                                                        : "NoUtxosForNetworkFee";
}

std::string debug_text(const std::map<AssetId, WalletType>& wallets) {
    if (wallets.empty()) return "{}";
    std::string out = "{\n";
    for (const auto& [asset, wallet] : wallets) {
        out += indented(fmt::format("{}: {},", asset.to_string(), to_string(wallet))) + "\n";
    }
    return out + "}";
}

std::string_view to_string(WalletType wallet) {
    return info(wallet).name;
}
std::uint64_t input_weight(WalletType wallet) {
    return info(wallet).input_weight;
}
std::uint64_t output_weight(WalletType wallet) {
    return info(wallet).output_weight;
}

RecipientAddress RecipientAddress::known(elements::Address address) {
    RecipientAddress out{Known{std::move(address)}};
    return out;
}

RecipientAddress RecipientAddress::unknown(WalletType wallet) {
    return {Unknown{wallet}};
}

std::uint64_t RecipientAddress::weight() const {
    if (const auto* known = std::get_if<Known>(&kind)) {
        // Four weight units per script byte on top of a fixed part. A 22-byte script gives 178 +
        // 88 = 266, a 23-byte one 270 and a 34-byte one 314, the same figures as the output
        // weights in the kind table.
        return 178 + 4 * static_cast<std::uint64_t>(known->address.script_pubkey().size());
    }
    return output_weight(std::get<Unknown>(kind).wallet);
}

std::string Error::what() const {
    if (const auto* invalid = std::get_if<InvalidArgs>(&kind)) {
        return fmt::format("invalid args: {}", invalid->message);
    }
    return std::holds_alternative<InsufficientFunds>(kind) ? "insufficient funds"
                                                           : "no LBTC for the network fee";
}

std::uint64_t weight_to_fee(std::uint64_t weight) {
    // Rounds up without adding 3 first, which could overflow near the 64-bit limit.
    const std::uint64_t vsize = weight / 4 + (weight % 4 != 0 ? 1 : 0);
    // Rounded up a second time, to whole satoshis: a weight of 1029 is 258 vB, which costs 25.8
    // and so 26.
    const double fee = std::ceil(static_cast<double>(vsize) * 0.1);
    if (!(fee > 0)) return 0;
    // The literal is 2^64. Converting a double of that size or more to 64 bits is undefined, so
    // the result is capped before the cast.
    if (fee >= 18446744073709551616.0) return kMaxU64;
    return static_cast<std::uint64_t>(fee);
}

std::uint64_t tx_weight(std::span<const WalletType> inputs,
                        std::span<const RecipientAddress> outputs,
                        std::span<const WalletType> change) {
    std::uint64_t weight = kBaseWeight;
    for (const WalletType w : inputs) weight = add_weight(weight, input_weight(w));
    for (const auto& o : outputs) weight = add_weight(weight, o.weight());
    for (const WalletType w : change) weight = add_weight(weight, output_weight(w));
    return weight;
}

// Gives each asset one wallet for its change: the lowest WalletType among those holding the asset,
// so coins in both Native and AMP send the change to Native.
std::map<AssetId, WalletType> change_wallets(std::span<const Utxo> utxos,
                                             const std::map<AssetId, WalletType>& forced) {
    std::map<AssetId, WalletType> wallets;
    for (const auto& u : utxos) {
        auto [it, inserted] = wallets.try_emplace(u.asset_id, u.wallet);
        if (!inserted) it->second = std::min(it->second, u.wallet);
    }
    // Applied last so that a forced wallet replaces the computed one. It also adds assets of which
    // there are no coins.
    for (const auto& [asset, wallet] : forced) wallets[asset] = wallet;
    return wallets;
}

// Selects inputs separately for each asset other than the policy asset. No fee is involved, so the
// change is exactly what the chosen coins hold above the target. Running short of any one asset
// fails the whole selection.
std::expected<AssetSelection, Error> select_asset_inputs(
    const AssetId& policy_asset, std::span<const Utxo> utxos,
    const std::map<AssetId, std::uint64_t>& targets,
    const std::map<AssetId, WalletType>& change_wallets, bool use_all) {
    std::map<AssetId, std::vector<Utxo>> coins;
    for (const auto& u : utxos) coins[u.asset_id].push_back(u);
    std::set<AssetId> assets;
    for (const auto& [asset, target] : targets) assets.insert(asset);
    // When all coins are to be spent, assets nobody asked for join in with a target of 0, and
    // their whole balance returns as change.
    if (use_all) {
        for (const auto& [asset, held] : coins) assets.insert(asset);
    }
    // The policy asset is left to select_bitcoin_inputs, which has to weigh its coins against the
    // fee; keeping it here would select those coins twice.
    assets.erase(policy_asset);

    AssetSelection out;
    for (const auto& asset : assets) {
        const auto target_entry = targets.find(asset);
        const std::uint64_t target = target_entry == targets.end() ? 0 : target_entry->second;
        const auto held = coins.find(asset);
        // An asset without coins gets an empty list, whose sum of 0 fails the check below for any
        // target above 0.
        const std::span<const Utxo> candidates =
            held == coins.end() ? std::span<const Utxo>() : std::span<const Utxo>(held->second);
        const std::vector<std::uint64_t> values = values_of(candidates);
        if (sum_values(values) < target) return insufficient_funds();

        const auto chosen =
            use_all ? std::optional(values) : coin_select::no_change_or_naive(target, values);
        if (!chosen) return insufficient_funds();
        const std::uint64_t total = sum_values(*chosen);
        // Guards the unsigned subtraction that gives the change: a selection short of the target
        // would wrap into an enormous amount.
        VM_ASSERT(total >= target, "assertion failed: total >= target");
        const auto taken = select_utxos(*chosen, candidates);
        out.inputs.insert(out.inputs.end(), taken.begin(), taken.end());
        // Chosen coins of 70 and 50 for a target of 100 give change of 20. An exact match needs
        // neither a change output nor a change wallet.
        if (total != target) {
            const auto wallet = change_wallets.find(asset);
            if (wallet == change_wallets.end()) return insufficient_funds();
            out.change.push_back(Change{wallet->second, asset, total - target});
        }
    }
    return out;
}

std::vector<Utxo> select_utxos(std::span<const std::uint64_t> values,
                               std::span<const Utxo> candidates) {
    return take_by(values, candidates, [](const Utxo& u) { return u.value; });
}

std::expected<std::vector<Recipient>, Error> updated_recipients(
    std::vector<Recipient> recipients, std::uint64_t fee, std::optional<std::size_t> deduct_fee) {
    if (!deduct_fee) return recipients;
    VM_ASSERT(*deduct_fee < recipients.size(), "the recipient to deduct the fee from must exist");
    auto& recipient = recipients[*deduct_fee];
    // The recipient has to keep at least 1: with a fee of 26, an amount of 26 is refused and one
    // of 27 leaves 1.
    if (fee >= recipient.amount) {
        return invalid_args("can't deduct fee because the recipient amount is too small");
    }
    recipient.amount -= fee;
    return recipients;
}

std::string utxos_summary(std::span<const Utxo> utxos) {
    // The sums of arguments not yet checked may pass 64 bits.
    std::map<AssetId, std::pair<unsigned __int128, std::size_t>> per_asset;
    for (const auto& u : utxos) {
        // A new asset's entry starts with both its sum and its count at zero.
        auto& [sum, count] = per_asset[u.asset_id];
        sum += u.value;
        ++count;
    }
    std::vector<std::string> items;
    for (const auto& [asset, entry] : per_asset) {
        items.push_back(fmt::format("{} {} in {}", asset.to_string(), entry.first, entry.second));
    }
    return joined(std::span<const std::string>(items), [](const std::string& s) { return s; });
}

std::string recipients_summary(std::span<const Recipient> recipients) {
    return joined(recipients, [](const Recipient& r) {
        return fmt::format("{} {} to {}", r.asset_id.to_string(), r.amount,
                           address_text(r.address));
    });
}

std::string change_summary(std::span<const Change> change) {
    return joined(change, [](const Change& c) {
        return fmt::format("{} {} to {}", c.asset_id.to_string(), c.value, to_string(c.wallet));
    });
}

std::string debug_text(const Args& args) {
    return debug_record("Args", {{"policy_asset", args.policy_asset.to_string()},
                                 {"utxos", debug_list(args.utxos)},
                                 {"recipients", debug_list(args.recipients)},
                                 {"deduct_fee", deduct_fee_text(args.deduct_fee)},
                                 {"force_change_wallets", debug_text(args.force_change_wallets)},
                                 {"use_all_utxos", args.use_all_utxos ? "true" : "false"}});
}

std::string debug_text(const std::expected<Res, Error>& result) {
    if (!result) return debug_wrapped("Err", debug_text(result.error()));
    const Res& res = *result;
    return debug_wrapped(
        "Ok", debug_record("Res", {{"inputs", debug_list(res.inputs)},
                                   {"updated_recipients", debug_list(res.updated_recipients)},
                                   {"change", debug_list(res.change)},
                                   {"network_fee", fmt::format("{}", res.network_fee)}}));
}

// Defined after the helpers it logs with.
std::expected<Res, Error> select(Args args) {
    VM_TRACE("utxo select: {}", debug_text(args));
    // Built before the selection because args is moved into it, and only when debug logging is on,
    // to spare the formatting otherwise. Whether it is set also decides below if the outcome is
    // logged.
    std::optional<std::string> summary;
    if (base::log::enabled(base::log::Level::Debug, kLogTarget)) {
        summary = fmt::format("utxos {}, recipients {}, deduct fee {}, use all {}",
                              utxos_summary(args.utxos), recipients_summary(args.recipients),
                              deduct_fee_text(args.deduct_fee), args.use_all_utxos);
    }
    auto result = try_select(std::move(args));
    VM_TRACE("utxo res: {}", debug_text(result));
    if (summary) {
        // Success and failure share one log line, so each request appears together with its
        // outcome.
        const std::string outcome =
            result ? fmt::format("inputs {}, recipients {}, change {}, fee {}",
                                 utxos_summary(result->inputs),
                                 recipients_summary(result->updated_recipients),
                                 change_summary(result->change), result->network_fee)
                   : fmt::format("error: {}", result.error().what());
        VM_DEBUG("utxo select: {} -> {}", *summary, outcome);
    }
    return result;
}

}  // namespace velmarin_common::utxo_select
