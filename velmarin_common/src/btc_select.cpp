/*
 * Picks the inputs, change and fee of a Bitcoin payment. The entry point logs around try_select,
 * which sorts the coins, has check validate the request and add up its sums, and then runs one of
 * three strategies: fee deducted from a recipient, all coins spent, or a search. A deducted fee is
 * subtracted from its recipient only after the coins are chosen. The strategies subtract and
 * multiply without overflow tests of their own, relying on the limits that check enforces and on
 * the comparison of totals in try_select, so those steps have to come first.
 */
#include "velmarin_common/src/btc_select.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <utility>

#include "platform/base/src/assert.h"
#include "platform/base/src/expected.h"
#include "platform/base/src/log.h"
#include "velmarin_common/src/coin_select.h"
#include "velmarin_common/src/utxo_select.h"

namespace velmarin_common::btc_select {
namespace {

constexpr std::string_view kLogTarget = "velmarin_common::btc_select";

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kMaxFeeRate = 1'000'000'000;
// 21 million BTC.
constexpr std::uint64_t kMaxMoney = 2'100'000'000'000'000;
// Applied to the part of the weight known before selection, that is the base and the recipients'
// outputs; inputs are not counted against it.
constexpr std::uint64_t kMaxWeight = 4'000'000;
// A transaction without inputs and outputs: version, lock time, the two counts, the segwit marker
// and flag.
constexpr std::uint64_t kBaseWeight = 42;

struct KindInfo {
    std::string_view name;
    std::uint64_t input_weight;
    std::uint64_t change_weight;
};

const KindInfo& info(ScriptType kind) {
    // Indexed by the enumerator's numeric value, so the entries must stay in the order of
    // ScriptType and a new kind needs its entry at the matching place.
    static constexpr std::array<KindInfo, 3> kKinds = {
        KindInfo{"P2tr", 230, 172}, KindInfo{"P2wpkh", 272, 124}, KindInfo{"P2shWpkh", 364, 128}};
    const auto index = static_cast<std::size_t>(kind);
    VM_ASSERT(index < kKinds.size(), "unknown script type");
    return kKinds[index];
}

std::unexpected<Error> invalid_args(std::string_view message) {
    return std::unexpected(Error{Error::InvalidArgs{message}});
}
std::unexpected<Error> insufficient_funds() {
    return std::unexpected(Error{Error::InsufficientFunds{}});
}

// Clamping instead of wrapping keeps a too large sum above whatever limit it is compared with.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > kMaxU64 - a ? kMaxU64 : a + b;
}

// Adds `value` to `total`; false when the sum does not fit.
bool add_amount(std::uint64_t& total, std::uint64_t value) {
    // Tested before adding, so on failure the total keeps its old value.
    if (value > kMaxU64 - total) return false;
    total += value;
    return true;
}

// A 34-byte script gives 4 × 34 + 36 = 172, the same as the table's change weight for P2tr; 22
// bytes give 124 and 23 give 128.
std::uint64_t output_weight(const bitcoin::Script& script) {
    return 4 * static_cast<std::uint64_t>(script.size()) + 36;
}

// ⌈fee_rate × weight / 1000⌉, the largest amount when that does not fit.
std::uint64_t fee_of(std::uint64_t fee_rate, std::uint64_t weight) {
    // Dividing first shows whether the product plus 999 would fit; the test for zero keeps the
    // division defined.
    if (weight != 0 && fee_rate > (kMaxU64 - 999) / weight) return kMaxU64;
    // Adding 999 rounds up, so the fee never falls short of the rate: 250 × 562 = 140500 becomes
    // 141, not 140.
    return (fee_rate * weight + 999) / 1000;
}

// What a coin contributes after paying for its own input, in thousandths of a satoshi so that
// nothing is rounded. A P2wpkh coin of 1000 at rate 250 is worth 1000000 − 272 × 250 = 932000; one
// of 68 costs exactly what it brings and yields 0.
std::uint64_t effective_value(const Utxo& utxo, std::uint64_t fee_rate) {
    const std::uint64_t worth = utxo.value * 1000;
    const std::uint64_t cost = input_weight(utxo.script_type) * fee_rate;
    return worth > cost ? worth - cost : 0;
}

// Adds without an overflow test: the callers pass inputs drawn from coins whose total check has
// already limited.
std::uint64_t total_of(std::span<const Utxo> utxos) {
    std::uint64_t total = 0;
    for (const Utxo& u : utxos) total += u.value;
    return total;
}

// The coins of `coins`, in their order, whose projected value is one of `values`, each value
// taken as often as it occurs there.
template <class Project>
std::vector<Utxo> match(std::span<const std::uint64_t> values, std::span<const Utxo> coins,
                        Project project) {
    // Counts how often each value is still needed. With values 5, 5 and three coins of 5, the
    // first two coins are taken and the third is skipped once the count is 0, so the order of the
    // coins decides between equals.
    std::map<std::uint64_t, std::size_t> wanted;
    for (const std::uint64_t v : values) ++wanted[v];
    std::vector<Utxo> picked;
    picked.reserve(values.size());
    for (const Utxo& coin : coins) {
        auto found = wanted.find(project(coin));
        if (found == wanted.end() || found->second == 0) continue;
        --found->second;
        picked.push_back(coin);
    }
    return picked;
}

// The sums that check has proved to be within limits, kept so that the strategies need not compute
// them again.
struct Checked {
    std::uint64_t amount = 0;
    std::uint64_t fixed_weight = 0;
    std::uint64_t coins_total = 0;
};

std::expected<Checked, Error> check(const Args& args) {
    // The first failing test decides the message the caller sees, so moving a test changes the
    // result for requests with several faults.
    if (std::ranges::any_of(args.utxos, [](const Utxo& u) { return u.value == 0; })) {
        return invalid_args("utxo value is 0");
    }
    if (args.recipients.empty()) return invalid_args("no recipients");
    for (const Recipient& r : args.recipients) {
        if (r.amount < dust_limit(r.address.script_pubkey())) {
            return invalid_args("recipient amount is below the dust limit");
        }
    }
    // Guarantees that try_select can index the recipients with this value directly.
    if (args.deduct_fee && *args.deduct_fee >= args.recipients.size()) {
        return invalid_args("can't deduct network fee from the output, no such index");
    }
    Checked checked;
    for (const Recipient& r : args.recipients) {
        if (!add_amount(checked.amount, r.amount)) return invalid_args("amount overflow");
    }
    if (args.fee_rate > kMaxFeeRate) return invalid_args("fee rate is too high");
    if (checked.amount > kMaxMoney) return invalid_args("amount overflow");
    checked.fixed_weight = kBaseWeight;
    for (const Recipient& r : args.recipients) {
        // A wrapped sum could slip under the weight limit below; a saturated one cannot.
        checked.fixed_weight =
            saturating_add(checked.fixed_weight, output_weight(r.address.script_pubkey()));
    }
    if (checked.fixed_weight > kMaxWeight) return invalid_args("amount overflow");
    for (const Utxo& u : args.utxos) {
        if (!add_amount(checked.coins_total, u.value)) return invalid_args("amount overflow");
    }
    if (checked.coins_total > kMaxMoney) return invalid_args("amount overflow");
    return checked;
}

struct Chosen {
    std::vector<Utxo> inputs;
    std::optional<std::uint64_t> change;
    std::uint64_t network_fee = 0;
};

// The fee taken from a recipient: the coins cover the amount, so no change is needed for it.
Chosen select_deducted(const Args& args, const Checked& checked, std::uint64_t change_dust) {
    // Relies on try_select having established that the coins cover the amount. That is why the
    // selection below must succeed and why the excess cannot wrap.
    std::vector<std::uint64_t> values;
    values.reserve(args.utxos.size());
    for (const Utxo& u : args.utxos) values.push_back(u.value);
    std::vector<std::uint64_t> chosen;
    if (args.use_all_utxos) {
        chosen = std::move(values);
    } else {
        // The target is the bare amount, since the recipient bears the fee. Without an exact match
        // the coins are taken in sorted order, by kind and then smallest value first, until they
        // reach it.
        auto found = coin_select::no_change_or_naive(checked.amount, values);
        VM_ASSERT(found.has_value(), "must not fail");
        chosen = std::move(*found);
    }
    Chosen out;
    out.inputs = match(chosen, args.utxos, [](const Utxo& u) { return u.value; });
    const std::uint64_t excess = total_of(out.inputs) - checked.amount;
    const std::uint64_t weight = checked.fixed_weight + inputs_weight(out.inputs);
    // A large enough excess is returned whole as change, and the recipient then bears the full
    // fee, including the cost of the change output.
    if (excess >= change_dust) {
        out.change = excess;
        out.network_fee = fee_of(args.fee_rate, weight + change_weight(args.change));
    } else {
        // A small excess goes towards the fee. With a fee of 141, an excess of 100 leaves 41 for
        // the recipient to bear; an excess of 200 raises the fee to 200 and leaves nothing to
        // deduct.
        out.network_fee = std::max(fee_of(args.fee_rate, weight), excess);
    }
    return out;
}

std::expected<Chosen, Error> select_all(const Args& args, const Checked& checked,
                                        std::uint64_t change_dust) {
    Chosen out;
    out.inputs = args.utxos;
    const std::uint64_t excess = checked.coins_total - checked.amount;
    const std::uint64_t weight = checked.fixed_weight + inputs_weight(out.inputs);
    // The least that must be covered is the fee without change; whether a change output is
    // affordable too is decided afterwards.
    if (excess < fee_of(args.fee_rate, weight)) return insufficient_funds();
    const std::uint64_t with_change = fee_of(args.fee_rate, weight + change_weight(args.change));
    // With a P2wpkh change (dust limit 294) costing 141 in fee, an excess of 500 leaves 359 as
    // change, while an excess of 400 leaves only 259, so all 400 become the fee.
    const std::uint64_t rest = excess > with_change ? excess - with_change : 0;
    if (rest >= change_dust) {
        out.change = rest;
        out.network_fee = with_change;
    } else {
        out.network_fee = excess;
    }
    return out;
}

// The change-free search over effective values, then the largest coins first.
std::expected<Chosen, Error> select_searched(const Args& args, const Checked& checked,
                                             std::uint64_t change_dust) {
    const std::uint64_t cw = change_weight(args.change);
    std::vector<std::uint64_t> worth;
    worth.reserve(args.utxos.size());
    for (const Utxo& u : args.utxos) {
        // Coins that cost at least as much to spend as they bring cannot help reach the target and
        // stay out of the search.
        if (const std::uint64_t e = effective_value(u, args.fee_rate); e > 0) worth.push_back(e);
    }
    // Effective values already pay for the inputs, so the target holds only the amount and the
    // fixed weight. For 10000 to one P2wpkh recipient at rate 250 it is 10000000 + 250 × 166 =
    // 10041500.
    const std::uint64_t target = 1000 * checked.amount + args.fee_rate * checked.fixed_weight;
    // The window is as wide as the smallest permitted change plus the fee for its output. For
    // P2wpkh at rate 250 that is 294000 + 31000 = 325000, so a single P2wpkh coin of 10200, worth
    // 10132000, pays the 10000 above without change.
    const std::uint64_t range = 1000 * change_dust + args.fee_rate * cw;
    if (auto found = coin_select::in_range(target, range, 0, worth)) {
        Chosen out;
        // The rate must be the one used for worth, or the values would not be found again. Coins
        // of different kinds may share an effective value; whichever is picked, the sum still
        // covers its own weight.
        out.inputs = select_utxos(*found, args.utxos, args.fee_rate);
        out.network_fee = total_of(out.inputs) - checked.amount;
        return out;
    }

    std::vector<Utxo> largest = args.utxos;
    // All coins take part again, even those left out of the search. A stable sort keeps equal
    // values in the sorted order of the coins, so the outcome stays deterministic.
    std::ranges::stable_sort(largest, std::greater<>{}, &Utxo::value);
    Chosen out;
    std::uint64_t total = 0;
    std::uint64_t weight = checked.fixed_weight;
    for (const Utxo& u : largest) {
        out.inputs.push_back(u);
        total += u.value;
        weight += input_weight(u.script_type);
        // Priced with a change output even if none is made in the end, so each further coin must
        // make up for its own weight before the loop can finish.
        const std::uint64_t fee = fee_of(args.fee_rate, weight + cw);
        if (total < saturating_add(checked.amount, fee)) continue;
        const std::uint64_t rest = total - checked.amount - fee;
        if (rest >= change_dust) {
            out.change = rest;
            out.network_fee = fee;
        } else {
            // The change would be dust: the rest goes to the fee along with what the change output
            // would have cost.
            out.network_fee = total - checked.amount;
        }
        return out;
    }
    return insufficient_funds();
}

std::expected<Res, Error> try_select(Args args) {
    // Makes the result independent of the caller's order, since matching and the prefix selection
    // both walk the coins as they stand.
    std::ranges::sort(args.utxos);
    const Checked checked = VM_TRY(check(args));
    // Equality is enough only when the fee comes out of a recipient. Passing here also keeps the
    // excess from wrapping in the strategies; an empty coin list ends here because every accepted
    // amount is above zero.
    if (!(checked.coins_total > checked.amount ||
          (checked.coins_total == checked.amount && args.deduct_fee))) {
        return insufficient_funds();
    }
    const std::uint64_t change_dust = dust_limit(sample_script(args.change));
    Chosen chosen;
    if (args.deduct_fee) {
        chosen = select_deducted(args, checked, change_dust);
    } else if (args.use_all_utxos) {
        chosen = VM_TRY(select_all(args, checked, change_dust));
    } else {
        chosen = VM_TRY(select_searched(args, checked, change_dust));
    }

    if (args.deduct_fee) {
        // The part of the fee that the inputs already supply: the excess when no change is made,
        // zero when it was returned as change. It is never more than the network fee, so the next
        // subtraction cannot wrap.
        const std::uint64_t kept =
            total_of(chosen.inputs) - checked.amount - chosen.change.value_or(0);
        const std::uint64_t deduction = chosen.network_fee - kept;
        Recipient& recipient = args.recipients[*args.deduct_fee];
        // The first comparison protects the subtraction in the second. The recipient was above its
        // dust limit before, but has to be so after the deduction as well.
        if (deduction > recipient.amount ||
            recipient.amount - deduction < dust_limit(recipient.address.script_pubkey())) {
            return invalid_args("can't deduct fee because the recipient amount is too small");
        }
        recipient.amount -= deduction;
    }
    return Res{.inputs = std::move(chosen.inputs),
               .updated_recipients = std::move(args.recipients),
               .change = chosen.change,
               .network_fee = chosen.network_fee};
}

namespace pretty = velmarin_common::utxo_select;

std::string debug_text(const Utxo& u) {
    return pretty::debug_record(
        "Utxo", {{"script_type", std::string(to_string(u.script_type))},
                 {"value", fmt::format("{}", u.value)},
                 {"outpoint", fmt::format("{}:{}", u.outpoint.txid.to_string(), u.outpoint.vout)}});
}

std::string debug_text(const Recipient& r) {
    return pretty::debug_record(
        "Recipient", {{"address", r.address.to_string()}, {"amount", fmt::format("{}", r.amount)}});
}

template <class T>
std::string debug_list(const std::vector<T>& items) {
    std::vector<std::string> shown;
    shown.reserve(items.size());
    for (const auto& item : items) shown.push_back(debug_text(item));
    return pretty::debug_list(shown);
}

std::string change_text(const std::optional<std::uint64_t>& change) {
    return change ? fmt::format("Some({})", *change) : "None";
}

std::string debug_text(const Args& args) {
    return pretty::debug_record("Args", {{"utxos", debug_list(args.utxos)},
                                         {"recipients", debug_list(args.recipients)},
                                         {"deduct_fee", pretty::deduct_fee_text(args.deduct_fee)},
                                         {"change", std::string(to_string(args.change))},
                                         {"fee_rate", fmt::format("{}", args.fee_rate)},
                                         {"use_all_utxos", args.use_all_utxos ? "true" : "false"}});
}

std::string debug_text(const std::expected<Res, Error>& result) {
    if (!result) {
        const auto* invalid = std::get_if<Error::InvalidArgs>(&result.error().kind);
        // Whatever is not InvalidArgs is shown as InsufficientFunds, here and in Error::what, so a
        // third alternative would need handling in both.
        const std::string error = invalid != nullptr
                                      ? fmt::format("InvalidArgs(\"{}\")", invalid->message)
                                      : std::string("InsufficientFunds");
        return pretty::debug_wrapped("Err", error);
    }
    return pretty::debug_wrapped(
        "Ok",
        pretty::debug_record("Res", {{"inputs", debug_list(result->inputs)},
                                     {"updated_recipients", debug_list(result->updated_recipients)},
                                     {"change", change_text(result->change)},
                                     {"network_fee", fmt::format("{}", result->network_fee)}}));
}

}  // namespace

std::string_view to_string(ScriptType kind) {
    return info(kind).name;
}

std::uint64_t input_weight(ScriptType kind) {
    return info(kind).input_weight;
}

std::uint64_t change_weight(ScriptType kind) {
    return info(kind).change_weight;
}

bitcoin::Script sample_script(ScriptType kind) {
    bitcoin::Script script;
    switch (kind) {
        case ScriptType::P2tr:
            script.push_opcode(bitcoin::op::k1).push_data(base::Bytes(32, 0x01));
            break;
        case ScriptType::P2wpkh:
            script.push_opcode(bitcoin::op::k0).push_data(base::Bytes(20, 0x00));
            break;
        case ScriptType::P2shWpkh:
            script.push_opcode(bitcoin::op::kHash160)
                .push_data(base::Bytes(20, 0x00))
                .push_opcode(bitcoin::op::kEqual);
            break;
    }
    return script;
}

bitcoin::Address placeholder_address(ScriptType kind, bitcoin::Network network) {
    auto address = bitcoin::Address::from_script(sample_script(kind), network);
    // All three sample scripts have a standard address form, so a failure would be a programming
    // error and not bad input.
    VM_ASSERT(address.has_value(), "the script is standard");
    return std::move(*address);
}

std::uint64_t dust_limit(const bitcoin::Script& script) {
    const std::uint64_t length = script.size();
    // The length prefix of a script grows with it: 1 byte up to 252, 3 up to 65535, then 5.
    const std::uint64_t prefix = length < 0xfd ? 1 : length <= 0xffff ? 3 : 5;
    const std::uint64_t spend = bitcoin::match_witness_program(script) ? 67 : 148;
    // For a P2PKH script of 25 bytes: 3 × (8 + 1 + 25 + 148) = 546.
    return 3 * (8 + prefix + length + spend);
}

std::string Error::what() const {
    if (const auto* invalid = std::get_if<InvalidArgs>(&kind)) {
        return fmt::format("invalid args: {}", invalid->message);
    }
    return "insufficient funds";
}

std::expected<Res, Error> select(Args args) {
    VM_TRACE("btc select: {}", debug_text(args));
    std::optional<std::string> summary;
    // Built before the call because the arguments are moved into try_select, and only when debug
    // logging is on, to spare the formatting otherwise.
    if (base::log::enabled(base::log::Level::Debug, kLogTarget)) {
        summary = fmt::format(
            "utxos {}, recipients {}, deduct fee {}, change {}, fee rate {} sat/kwu, use all {}",
            utxos_summary(args.utxos), recipients_summary(args.recipients),
            pretty::deduct_fee_text(args.deduct_fee), to_string(args.change), args.fee_rate,
            args.use_all_utxos);
    }
    auto result = try_select(std::move(args));
    VM_TRACE("btc res: {}", debug_text(result));
    if (summary) {
        const std::string outcome =
            result ? fmt::format("inputs {}, recipients {}, change {}, fee {}",
                                 utxos_summary(result->inputs),
                                 recipients_summary(result->updated_recipients),
                                 change_text(result->change), result->network_fee)
                   : fmt::format("error: {}", result.error().what());
        VM_DEBUG("btc select: {} -> {}", *summary, outcome);
    }
    return result;
}

std::uint64_t inputs_weight(std::span<const Utxo> utxos) {
    std::uint64_t weight = 0;
    for (const Utxo& u : utxos) weight += input_weight(u.script_type);
    return weight;
}

std::uint64_t tx_weight(std::span<const Utxo> utxos, std::span<const bitcoin::Address> recipients,
                        std::optional<ScriptType> change) {
    // Uses the same parts as the selection, so the inputs, recipients and change of a result give
    // the weight its fee has to cover.
    std::uint64_t weight = kBaseWeight + inputs_weight(utxos);
    for (const auto& address : recipients) weight += output_weight(address.script_pubkey());
    if (change) weight += change_weight(*change);
    return weight;
}

std::vector<Utxo> select_utxos(std::span<const std::uint64_t> values, std::span<const Utxo> coins,
                               std::uint64_t fee_rate) {
    // The values must come from the same fee rate: one that matches no coin is passed over
    // silently and the result is shorter than the list.
    return match(values, coins, [fee_rate](const Utxo& u) { return effective_value(u, fee_rate); });
}

std::string utxos_summary(std::span<const Utxo> utxos) {
    // The map's key order yields the kinds in enumerator order, whatever the order of the coins.
    std::map<ScriptType, std::pair<std::uint64_t, std::size_t>> kinds;
    for (const Utxo& u : utxos) {
        auto& [total, count] = kinds[u.script_type];
        total += u.value;
        ++count;
    }
    std::string out = "[";
    for (const auto& [kind, entry] : kinds) {
        if (out.size() > 1) out += ", ";
        out += fmt::format("{} {} in {}", to_string(kind), entry.first, entry.second);
    }
    return out + "]";
}

std::string recipients_summary(std::span<const Recipient> recipients) {
    std::string out = "[";
    for (const Recipient& r : recipients) {
        if (out.size() > 1) out += ", ";
        out += fmt::format("{} to {}", r.amount, r.address.to_string());
    }
    return out + "]";
}

}  // namespace velmarin_common::btc_select
