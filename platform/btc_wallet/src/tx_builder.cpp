/*
 * Collects inputs and recipients, makes an unsigned PSBT of them, and later turns a signed PSBT
 * into a transaction once its amounts pass. The add functions append to two lists, and finish
 * checks the sums before it builds the transaction and fills the PSBT in the same order. finish
 * adds no output of its own: what the inputs hold beyond the recipients' amounts is the fee, so
 * change has to be added as a recipient. extract_transaction uses no builder state and works out
 * the fee from the PSBT itself.
 */
#include "platform/btc_wallet/src/tx_builder.h"

#include <fmt/format.h>

#include <limits>

#include "platform/base/src/expected.h"

namespace btc_wallet {
namespace {

Error psbt_error(std::string text) {
    return Error(Error::Kind::Psbt, std::move(text));
}

Error invalid_input(const bitcoin::OutPoint& outpoint, std::string_view why) {
    Error e(Error::Kind::InvalidInput,
            fmt::format("the input {} cannot be used: {}", to_string(outpoint), why));
    e.outpoint = outpoint;
    return e;
}

// Compares against the room left, so the test itself cannot wrap: with a sum 5 below the maximum,
// 5 is added and 6 is refused. The sum is unchanged on false.
bool add_to(std::uint64_t& sum, std::uint64_t value) {
    if (value > std::numeric_limits<std::uint64_t>::max() - sum) return false;
    sum += value;
    return true;
}

}  // namespace

// Both add functions ask this first, since a transaction may not spend the same output twice.
bool TxBuilder::has_input(const bitcoin::OutPoint& outpoint) const {
    for (const Input& input : inputs_) {
        if (input.outpoint == outpoint) return true;
    }
    return false;
}

std::expected<void, Error> TxBuilder::add_utxo(const bitcoin::OutPoint& outpoint) {
    auto utxo = wallet_.get_utxo(outpoint);
    if (!utxo || has_input(outpoint)) {
        // Two cases share this error: the wallet has no such unspent output, or it has one that is
        // already an input, in which case the text ends in "left to add".
        Error e(Error::Kind::UnknownUtxo,
                fmt::format("{} is no unspent output of the wallet{}", to_string(outpoint),
                            utxo ? " left to add" : ""));
        e.outpoint = outpoint;
        return std::unexpected(std::move(e));
    }
    Input input;
    input.outpoint = outpoint;
    // The value and the keychain are read before `utxo` is moved into the input below.
    input.value = utxo->txout.value;
    input.satisfaction_weight = wallet_.keychain(utxo->keychain).max_satisfaction_weight();
    input.own = std::move(*utxo);
    inputs_.push_back(std::move(input));
    return {};
}

std::expected<void, Error> TxBuilder::add_foreign_utxo(const bitcoin::OutPoint& outpoint,
                                                       bitcoin::PsbtInput psbt_input,
                                                       std::size_t satisfaction_weight,
                                                       std::uint32_t sequence) {
    if (has_input(outpoint)) return std::unexpected(invalid_input(outpoint, "it is added twice"));
    if (psbt_input.non_witness_utxo) {
        const bitcoin::Transaction& previous = *psbt_input.non_witness_utxo;
        // The txid commits to the outputs, so a match shows that the value and script read from
        // this transaction are those of the output being spent.
        if (bitcoin::txid(previous) != outpoint.txid) {
            return std::unexpected(
                invalid_input(outpoint, "its previous transaction is another one"));
        }
        // Has to come before the indexing below: with two outputs, a vout of 2 is already out of
        // range.
        if (outpoint.vout >= previous.outputs.size()) {
            return std::unexpected(
                invalid_input(outpoint, "its previous transaction has no such output"));
        }
        const bitcoin::TxOut& spent = previous.outputs[outpoint.vout];
        if (psbt_input.witness_utxo && *psbt_input.witness_utxo != spent) {
            return std::unexpected(invalid_input(
                outpoint, "its witness UTXO is not the output of its previous transaction"));
        }
        // From here on the spent output is in one place, whichever of the two forms the caller
        // gave.
        psbt_input.witness_utxo = spent;
    }
    if (!psbt_input.witness_utxo) {
        return std::unexpected(invalid_input(outpoint, "it carries no spent output"));
    }
    // The fields of the other PSBT version would make this one unreadable.
    psbt_input.previous_txid.reset();
    // The outpoint and the sequence are kept in `input` instead and reach the PSBT through its
    // unsigned transaction.
    psbt_input.output_index.reset();
    psbt_input.sequence.reset();
    psbt_input.required_time_locktime.reset();
    psbt_input.required_height_locktime.reset();
    Input input;
    input.outpoint = outpoint;
    // Read before `psbt_input` is moved away on the next line.
    input.value = psbt_input.witness_utxo->value;
    input.foreign = std::move(psbt_input);
    input.satisfaction_weight = satisfaction_weight;
    input.sequence = sequence;
    inputs_.push_back(std::move(input));
    return {};
}

void TxBuilder::add_recipient(bitcoin::Script script, std::uint64_t amount) {
    outputs_.push_back({amount, std::move(script)});
}

std::expected<bitcoin::Psbt, Error> TxBuilder::finish() const {
    if (inputs_.empty()) return std::unexpected(psbt_error("the transaction has no inputs"));
    if (outputs_.empty()) return std::unexpected(psbt_error("the transaction has no outputs"));
    std::uint64_t available = 0;
    for (const Input& input : inputs_) {
        if (!add_to(available, input.value)) {
            return std::unexpected(psbt_error("the inputs' values overflow"));
        }
    }
    // Starting from the fee puts it under the same overflow check as the outputs. A fee of 200 and
    // outputs of 1000 and 500 need 1700 sats; inputs worth exactly that are enough.
    std::uint64_t needed = fee_;
    for (const bitcoin::TxOut& output : outputs_) {
        if (!add_to(needed, output.value)) {
            return std::unexpected(psbt_error("the outputs' values and the fee overflow"));
        }
    }
    if (available < needed) {
        Error e(Error::Kind::InsufficientFunds,
                fmt::format("insufficient funds: {} sats needed, {} sats available", needed,
                            available));
        // The amounts also travel as fields, so a caller need not read them out of the text.
        e.needed = needed;
        e.available = available;
        return std::unexpected(std::move(e));
    }

    bitcoin::Transaction tx;
    tx.version = 2;
    // A lock time equal to the tip's height lets the transaction into the next block at the
    // earliest: with the tip at 800000, block 800001. The network ignores it if every input has
    // the final sequence 0xffffffff.
    tx.lock_time = wallet_.tip().height;
    for (const Input& input : inputs_) {
        bitcoin::TxIn in;
        in.prevout = input.outpoint;
        in.sequence = input.sequence;
        tx.inputs.push_back(std::move(in));
    }
    tx.outputs = outputs_;
    auto psbt = bitcoin::psbt_from_unsigned_tx(tx);
    if (!psbt) return std::unexpected(psbt_error(psbt.error().what()));
    // Index i means the same input in `inputs_`, the transaction and the PSBT, because the loop
    // above kept the order.
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        const Input& input = inputs_[i];
        if (input.foreign) {
            // Replaces the whole PSBT input with a copy of the caller's; finish is const, so the
            // builder keeps its own and can be finished again.
            psbt->inputs[i] = *input.foreign;
        } else {
            // `own` is set here, since add_utxo fills it and add_foreign_utxo fills `foreign`.
            VM_TRY_VOID(wallet_.fill_input(*psbt, i, *input.own, /*previous_tx=*/false));
        }
    }
    // Recipients' outputs go through here too, because the builder does not record which outputs
    // pay the wallet.
    for (std::size_t i = 0; i < outputs_.size(); ++i) VM_TRY_VOID(wallet_.fill_output(*psbt, i));
    return std::move(*psbt);
}

// Input values have to come from the PSBT, as a transaction's inputs name the outputs they spend
// but not their worth. One input without a known spent output therefore stops the extraction,
// since no fee could be worked out.
std::expected<bitcoin::Transaction, Error> extract_transaction(const bitcoin::Psbt& psbt) {
    std::uint64_t in = 0;
    for (std::size_t i = 0; i < psbt.inputs.size(); ++i) {
        auto spent = bitcoin::spent_output(psbt, i);
        if (!spent) return std::unexpected(psbt_error(fmt::format("input {} has no value", i)));
        if (!add_to(in, spent->value)) {
            return std::unexpected(psbt_error("the inputs' values overflow"));
        }
    }
    // The qualifier matters: this function has the same name and parameter as the one it calls.
    auto tx = bitcoin::extract_transaction(psbt);
    if (!tx) return std::unexpected(psbt_error(tx.error().what()));
    std::uint64_t out = 0;
    for (const bitcoin::TxOut& output : tx->outputs) {
        if (!add_to(out, output.value)) {
            return std::unexpected(psbt_error("the outputs' values overflow"));
        }
    }
    // Checked before the subtraction below, which would otherwise wrap to a huge fee.
    if (out > in) {
        return std::unexpected(psbt_error(
            fmt::format("the outputs are worth {} sats, more than the inputs' {} sats", out, in)));
    }
    const std::uint64_t fee = in - out;
    const std::uint64_t vsize = bitcoin::vsize(*tx);
    // Multiplying avoids the rounding of an integer division, which would let a fraction above the
    // limit pass. For a vsize of 141, a fee of 141 times the limit is accepted and one sat more is
    // refused.
    if (fee > kMaxFeeRate * vsize) {
        return std::unexpected(psbt_error(
            fmt::format("the fee rate of {:.1f} sat/vB is above the limit of {} sat/vB",
                        static_cast<double>(fee) / static_cast<double>(vsize), kMaxFeeRate)));
    }
    return std::move(*tx);
}

}  // namespace btc_wallet
