// Builds an unsigned PSBT from exactly what the caller gives: the inputs added by hand (the
// wallet's own coins by outpoint, other wallets' coins with their PSBT input), the outputs in
// full and an absolute fee. It never picks a coin and never adds a change or drain output.
//
// The transaction is version 2 with the tip height as lock time; the wallet's own inputs have
// the sequence 0xFFFFFFFD, other wallets' inputs the one given (0xFFFFFFFF by default); inputs
// and outputs stay in the order they were added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "platform/bitcoin/src/psbt.h"
#include "platform/bitcoin/src/script.h"
#include "platform/bitcoin/src/transaction.h"
#include "platform/btc_wallet/src/error.h"
#include "platform/btc_wallet/src/wallet.h"

namespace btc_wallet {

inline constexpr std::uint32_t kOwnInputSequence = 0xfffffffd;
inline constexpr std::uint32_t kForeignInputSequence = 0xffffffff;

class TxBuilder {
public:
    // The builder reads `wallet`, which must outlive it and not change while it is used.
    explicit TxBuilder(const Wallet& wallet) : wallet_(wallet) {}

    // Spends one of the wallet's unspent coins. UnknownUtxo naming it when the canonical view
    // has no such unspent output, or when it was added already.
    std::expected<void, Error> add_utxo(const bitcoin::OutPoint& outpoint);
    // Spends another wallet's coin, with the PSBT input that wallet made (see
    // Wallet::foreign_input) and the weight of satisfying it. InvalidInput naming it when the
    // input carries no spent output, when its previous transaction is not the one spent or its
    // witness UTXO is not that transaction's output, or when it was added already. A missing
    // witness UTXO is taken from the previous transaction: every input carries one, since
    // signers refuse an input without it.
    std::expected<void, Error> add_foreign_utxo(const bitcoin::OutPoint& outpoint,
                                                bitcoin::PsbtInput psbt_input,
                                                std::size_t satisfaction_weight,
                                                std::uint32_t sequence = kForeignInputSequence);
    void add_recipient(bitcoin::Script script, std::uint64_t amount);
    void fee_absolute(std::uint64_t fee) { fee_ = fee; }

    // The PSBT: own inputs with their witness UTXO, the previous transaction (segwit v0), key
    // derivations, the redeem script of P2SH-P2WPKH and the taproot internal key and origins;
    // no sighash type; outputs that pay the wallet with their derivations. Whatever the inputs
    // hold beyond the outputs and the fee is left to the fee. InsufficientFunds with the needed
    // (outputs plus fee) and available (inputs) amounts when they fall short; Psbt when there
    // is no input or no output, or the sums overflow.
    std::expected<bitcoin::Psbt, Error> finish() const;

private:
    struct Input {
        bitcoin::OutPoint outpoint;
        std::uint64_t value = 0;
        std::optional<LocalOutput> own;
        std::optional<bitcoin::PsbtInput> foreign;
        std::size_t satisfaction_weight = 0;
        std::uint32_t sequence = kOwnInputSequence;
    };
    bool has_input(const bitcoin::OutPoint& outpoint) const;

    const Wallet& wallet_;
    std::vector<Input> inputs_;
    std::vector<bitcoin::TxOut> outputs_;
    std::uint64_t fee_ = 0;
};

// The network transaction of a PSBT whose inputs are all final. Psbt when an input's value is
// unknown, the outputs are worth more than the inputs, the fee rate is above kMaxFeeRate sat/vB,
// or an input is not final.
inline constexpr std::uint64_t kMaxFeeRate = 25'000;
std::expected<bitcoin::Transaction, Error> extract_transaction(const bitcoin::Psbt& psbt);

}  // namespace btc_wallet
