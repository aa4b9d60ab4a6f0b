/*
 * Chooses the coins for a Liquid send in which one of the service's L-BTC coins pays the network
 * fee and the user repays the service in another asset. The select function logs and passes its
 * arguments to try_select, which first settles the other assets' inputs and the service coin,
 * because their weight enters every candidate's fee. It then walks the user's fee-asset coins,
 * pricing each prefix with and without a change output, and builds the result from the cheapest
 * acceptable one. Nothing is kept between calls.
 */
#include "velmarin_common/src/utxo_select/payjoin.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

#include "platform/base/src/assert.h"
#include "platform/base/src/expected.h"
#include "platform/base/src/log.h"
#include "platform/codec/src/json/float_text.h"

namespace velmarin_common::utxo_select::payjoin {
namespace {

constexpr std::string_view kLogTarget = "velmarin_common::utxo_select::payjoin";

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

std::unexpected<Error> invalid_args(std::string_view message) {
    return std::unexpected(Error{Error::InvalidArgs{message}});
}

// network fee × price, truncated towards zero; a negative or undefined product is 0 and one
// beyond 64 bits the largest value.
std::uint64_t priced(std::uint64_t network_fee, double price) {
    // A fee of 250 at a price of 0.0339 gives 8.475, which becomes 8.
    const double product = std::trunc(static_cast<double>(network_fee) * price);
    // The negated comparison also catches NaN, for which every ordering comparison is false.
    if (!(product > 0)) return 0;
    // The literal is 2^64. Casting a double of that size or more to a 64-bit integer is undefined,
    // so the bound is tested before the cast.
    if (product >= 18446744073709551616.0) return kMaxU64;
    return static_cast<std::uint64_t>(product);
}

// One acceptable way to pay: a prefix of the fee-asset coins together with the amounts that follow
// from its weight.
struct Candidate {
    std::size_t count = 0;  // how many of the fee-asset coins, from the first
    // Empty when the transaction gets no fee-asset change output.
    std::optional<std::uint64_t> change;
    std::uint64_t network_fee = 0;
    // Without change and without deduction this is the whole surplus, so it can exceed the
    // price-based fee.
    std::uint64_t server_fee = 0;
};

}  // namespace

// Two balances hold in a successful result. In L-BTC, the service coin equals the network fee plus
// the service's change. In the fee asset, the chosen coins equal the updated recipients plus
// change plus the service fee; a deducted fee comes out of the target, otherwise it comes out of
// the surplus above it.
std::expected<Res, Error> try_select(Args args) {
    const auto targets = VM_TRY(checked_targets(args.utxos, args.recipients, args.deduct_fee,
                                                args.fee_asset, std::nullopt));
    // The user's L-BTC is never spent here, so nothing would fund such a payment: the PSET would
    // not balance, which shows only at broadcast, after the service has signed.
    if (targets.contains(args.policy_asset)) {
        return invalid_args("L-BTC recipients are not allowed");
    }
    const auto change_accounts = change_wallets(args.utxos, args.force_change_wallets);

    // A failure here is returned before the service's coins are looked at.
    AssetSelection others = VM_TRY(select_asset_inputs(args.policy_asset, args.utxos, targets,
                                                       change_accounts, args.use_all_utxos));
    // The fee asset is chosen again below, where the service fee is known. Keeping its coins and
    // change from this selection would put them into the result twice.
    std::erase_if(others.inputs, [&](const Utxo& u) { return u.asset_id == args.fee_asset; });
    std::erase_if(others.change, [&](const Change& c) { return c.asset_id == args.fee_asset; });

    if (args.server_utxos.empty()) return invalid_args("server_utxos is empty");
    const Utxo* server = &args.server_utxos.front();
    for (const auto& u : args.server_utxos) {
        // With >= the last of equal coins wins: values 5, 9, 9 give the third. The pointer refers
        // into args.server_utxos, which must therefore stay unchanged until the result is built.
        if (u.value >= server->value) server = &u;
    }

    std::vector<Utxo> fee_coins;
    for (const auto& u : args.utxos) {
        if (u.asset_id == args.fee_asset) fee_coins.push_back(u);
    }
    // Even a send with no recipient in the fee asset needs such a coin, since the service is paid
    // in it.
    if (fee_coins.empty()) return std::unexpected(Error{Error::InsufficientFunds{}});
    const auto target_entry = targets.find(args.fee_asset);
    // With no fee-asset recipient the target is 0 and the whole sum of the coins is available for
    // the service fee.
    const std::uint64_t target = target_entry == targets.end() ? 0 : target_entry->second;
    const auto fee_change_entry = change_accounts.find(args.fee_asset);
    // At least one fee-asset coin exists by now, and the map was made from the same coins, so its
    // asset is expected to have an entry.
    VM_ASSERT(fee_change_entry != change_accounts.end(), "must be known");
    const WalletType fee_change_wallet = fee_change_entry->second;

    // Everything but the fee-asset coins and their change: the other assets' inputs and change,
    // the service coin, the recipients, the service's change and the service-fee output (both
    // of the service coin's kind).
    std::vector<WalletType> fixed_inputs;
    for (const auto& u : others.inputs) fixed_inputs.push_back(u.wallet);
    fixed_inputs.push_back(server->wallet);
    std::vector<RecipientAddress> fixed_outputs;
    for (const auto& r : args.recipients) fixed_outputs.push_back(r.address);
    // The arguments carry no address for the service-fee output, so it is represented by the
    // service coin's wallet kind, which is enough to weigh it.
    fixed_outputs.push_back(RecipientAddress::unknown(server->wallet));
    std::vector<WalletType> fixed_change;
    for (const auto& c : others.change) fixed_change.push_back(c.wallet);
    fixed_change.push_back(server->wallet);
    // Computed once; the loop below adds just the fee-asset inputs and their optional change
    // output.
    const std::uint64_t fixed_weight = tx_weight(fixed_inputs, fixed_outputs, fixed_change);

    std::optional<Candidate> best;
    // The order matters on a tie: the strict comparison below keeps the candidate without change.
    for (const bool with_change : {false, true}) {
        // The totals of the first n coins are carried from one n to the next, so the walk stays
        // linear in the coins.
        const std::size_t first = args.use_all_utxos ? fee_coins.size() : 1;
        std::uint64_t sum = 0;
        // The change output is weighed from the start, so every prefix of this round already pays
        // for it.
        std::uint64_t weight = fixed_weight + (with_change ? output_weight(fee_change_wallet) : 0);
        for (std::size_t n = 1; n <= fee_coins.size(); ++n) {
            // The per-asset total was checked to stay below 2^62, and weights are small.
            sum += fee_coins[n - 1].value;
            weight += input_weight(fee_coins[n - 1].wallet);
            // When all coins must be spent, shorter prefixes add to the totals but are not
            // candidates. The test against the target also keeps the unsigned subtraction below
            // from wrapping.
            if (n < first || sum < target) continue;
            const std::uint64_t excess = sum - target;

            const std::uint64_t network_fee = weight_to_fee(weight);
            // Equality is refused too, so the service's change is at least 1 satoshi. The return
            // ends the whole search, even if an acceptable candidate was already found.
            if (server->value <= network_fee) return invalid_args("server UTXO is too small");
            const std::uint64_t price_fee = priced(network_fee, args.price);
            // Compared by subtraction, because the sum itself could wrap. A price fee at the
            // 64-bit maximum passes when the fixed fee is 0 and fails when it is 1.
            if (price_fee > kMaxU64 - args.fixed_fee) return invalid_args("server fee overflow");
            std::uint64_t server_fee = price_fee + args.fixed_fee;

            std::optional<std::uint64_t> change;
            bool acceptable = false;
            if (!args.deduct_fee && !with_change) {
                // The user's whole surplus goes to the service.
                acceptable = excess >= server_fee;
                // Replaces the computed fee after it served as the minimum. The longer the prefix,
                // the larger this surplus, so later prefixes seldom help here.
                server_fee = excess;
            } else if (!args.deduct_fee) {
                // Strictly greater, so that a change output never carries 0.
                acceptable = excess > server_fee;
                if (acceptable) change = excess - server_fee;
            } else if (!with_change) {
                // The fee comes out of the recipient's amount, not out of the surplus. Without a
                // change output any surplus would have nowhere to go, so the coins must match the
                // target exactly.
                acceptable = excess == 0;
            } else {
                acceptable = excess > 0;
                // The whole surplus returns to the user, as the recipient bears the fee.
                change = excess;
            }
            // Example without deduction: target 1000, coins 1100. If the fee is 60 without change,
            // the service would get all 100; if it is 62 with change, the user gets 38 back and
            // this candidate wins.
            if (acceptable && (!best || server_fee < best->server_fee)) {
                best = Candidate{n, with_change ? change : std::nullopt, network_fee, server_fee};
            }
        }
    }
    if (!best) return std::unexpected(Error{Error::InsufficientFunds{}});

    Res res;
    res.inputs = std::move(others.inputs);
    // Copies the winning prefix, so the caller's coin order is kept behind the other assets'
    // inputs.
    res.inputs.insert(res.inputs.end(), fee_coins.begin(), fee_coins.begin() + best->count);
    res.change = std::move(others.change);
    if (best->change)
        res.change.push_back(Change{fee_change_wallet, args.fee_asset, *best->change});
    res.server_inputs = {*server};
    // Cannot wrap: the winning candidate passed the check that the service coin exceeds its
    // network fee.
    res.server_change =
        Change{server->wallet, args.policy_asset, server->value - best->network_fee};
    res.network_fee = best->network_fee;
    res.server_fee = best->server_fee;
    // The recipients are moved away here, after their targets and weights have been used. This
    // step can still fail, so a candidate found above does not guarantee a result.
    res.updated_recipients =
        VM_TRY(updated_recipients(std::move(args.recipients), best->server_fee, args.deduct_fee));
    return res;
}

std::string debug_text(const Args& args) {
    // The fields are listed by hand in the order of the struct; a new member of Args shows in the
    // trace only once it is added here.
    return debug_record("Args", {{"policy_asset", args.policy_asset.to_string()},
                                 {"fee_asset", args.fee_asset.to_string()},
                                 {"utxos", debug_list(args.utxos)},
                                 {"recipients", debug_list(args.recipients)},
                                 {"server_utxos", debug_list(args.server_utxos)},
                                 {"price", codec::json::float_plain(args.price)},
                                 {"fixed_fee", fmt::format("{}", args.fixed_fee)},
                                 {"deduct_fee", deduct_fee_text(args.deduct_fee)},
                                 {"force_change_wallets", debug_text(args.force_change_wallets)},
                                 {"use_all_utxos", args.use_all_utxos ? "true" : "false"}});
}

std::string debug_text(const std::expected<Res, Error>& result) {
    if (!result) return debug_wrapped("Err", debug_text(result.error()));
    const Res& res = *result;
    // An optional value is written as Some(...) or None, matching the Ok and Err wrappers around
    // the result.
    const std::string server_change =
        res.server_change ? debug_wrapped("Some", debug_text(*res.server_change)) : "None";
    return debug_wrapped(
        "Ok", debug_record("Res", {{"inputs", debug_list(res.inputs)},
                                   {"updated_recipients", debug_list(res.updated_recipients)},
                                   {"change", debug_list(res.change)},
                                   {"server_inputs", debug_list(res.server_inputs)},
                                   {"server_change", server_change},
                                   {"network_fee", fmt::format("{}", res.network_fee)},
                                   {"server_fee", fmt::format("{}", res.server_fee)}}));
}

std::expected<Res, Error> select(Args args) {
    VM_TRACE("payjoin select: {}", debug_text(args));
    std::optional<std::string> summary;
    // The summary is built before the call because the arguments are moved into it, and only when
    // the level is enabled, to spare the formatting otherwise.
    if (base::log::enabled(base::log::Level::Debug, kLogTarget)) {
        summary = fmt::format(
            "utxos {}, recipients {}, server utxos {}, fee asset {}, price {}, fixed fee {}, "
            "deduct fee {}, use all {}",
            utxos_summary(args.utxos), recipients_summary(args.recipients),
            utxos_summary(args.server_utxos), args.fee_asset.to_string(),
            codec::json::float_plain(args.price), args.fixed_fee, deduct_fee_text(args.deduct_fee),
            args.use_all_utxos);
    }
    auto result = try_select(std::move(args));
    VM_TRACE("payjoin res: {}", debug_text(result));
    if (summary) {
        std::string outcome;
        if (result) {
            // The summary helper takes a list, so the optional change becomes a list of one or
            // none.
            std::vector<Change> server_change;
            if (result->server_change) server_change.push_back(*result->server_change);
            outcome = fmt::format(
                "inputs {}, recipients {}, change {}, server inputs {}, server change {}, fee {}, "
                "server fee {}",
                utxos_summary(result->inputs), recipients_summary(result->updated_recipients),
                change_summary(result->change), utxos_summary(result->server_inputs),
                change_summary(server_change), result->network_fee, result->server_fee);
        } else {
            outcome = fmt::format("error: {}", result.error().what());
        }
        VM_DEBUG("payjoin select: {} -> {}", *summary, outcome);
    }
    return result;
}

}  // namespace velmarin_common::utxo_select::payjoin
