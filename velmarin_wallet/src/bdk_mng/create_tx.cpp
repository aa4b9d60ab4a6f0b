/*
 * Turns the caller's exact choice of inputs, outputs and fee into a PSBT and, when the request
 * carries a master key, into a signed transaction. create_tx checks the request, gathers the coins
 * account by account, builds in one main wallet and verifies the fee before software_sign and
 * finish_tx run. Without a key it stops at the PSBT, which finish_tx completes once it has been
 * signed elsewhere. Nothing here takes a lock, so the caller must hold those of the accounts
 * involved. The fee estimates need only an Electrum client.
 */
#include "velmarin_wallet/src/bdk_mng/create_tx.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <utility>

#include "platform/base/src/expected.h"
#include "platform/base/src/log.h"
#include "platform/btc_wallet/src/signer.h"
#include "platform/btc_wallet/src/tx_builder.h"
#include "platform/codec/src/display.h"

namespace velmarin_wallet::bdk_mng {

namespace {

constexpr std::string_view kTarget = "velmarin_wallet::bdk_mng";
// 1 sat/vB, the least a preset offers.
constexpr std::uint64_t kMinRate = 250;
// 5,000 sat/vB: anything above is a server's mistake.
constexpr std::uint64_t kMaxRate = 1'250'000;

std::unexpected<Error> other(std::string text) {
    return std::unexpected(Error::other(std::move(text)));
}

std::string outpoint_text(const bitcoin::OutPoint& outpoint) {
    return btc_wallet::to_string(outpoint);
}

}  // namespace

// The set sorts and removes duplicates, and the job that locks these accounts relies on both:
// locking one std::mutex twice from the same thread is undefined. Inputs from accounts 4, 2 and 4
// with change to 4 give {2, 4}.
std::set<AccountId> tx_accounts(const CreateTxRequest& request) {
    std::set<AccountId> ids;
    if (request.change) ids.insert(request.change->account_id);
    for (const auto& input : request.inputs) ids.insert(input.account_id);
    return ids;
}

std::expected<CreatedTx, Error> create_tx(const AccountMap& accounts, CreateTxRequest& request) {
    if (request.recipients.empty()) return other("no recipients");
    if (request.inputs.empty()) return other("the transaction has no inputs");
    // The change script is taken from the main wallet below, so the change's account has to be the
    // main one. front() is valid because empty inputs were refused above.
    const AccountId main_id =
        request.change ? request.change->account_id : request.inputs.front().account_id;
    Account* main = VM_TRY(account_of(accounts, main_id));
    const bitcoin::Network network = main->wallet.network();
    // Checked before a change address is revealed, so an address for the wrong network leaves the
    // wallet untouched.
    for (const auto& recipient : request.recipients) {
        if (!recipient.address.is_valid_for(network)) {
            return other(fmt::format("the address {} is not valid for {}",
                                     recipient.address.to_string(), bitcoin::to_string(network)));
        }
    }

    std::optional<bitcoin::Script> change_script;
    if (request.change) {
        auto address = main->wallet.next_unused_address(btc_wallet::Keychain::Internal);
        if (!address) return other(address.error().what());
        VM_TRY_VOID(main->persist());
        change_script = address->address.script_pubkey();
    }

    std::vector<bitcoin::OutPoint> own;
    std::vector<std::pair<bitcoin::OutPoint, btc_wallet::ForeignInput>> foreign;
    // The main wallet finds its own coins by outpoint alone. For the others the owning wallet has
    // to supply the PSBT data and the weight of the witness to come.
    for (const auto& input : request.inputs) {
        if (input.account_id == main_id) {
            own.push_back(input.outpoint);
            continue;
        }
        const Account* account = VM_TRY(account_of(accounts, input.account_id));
        auto prepared = account->wallet.foreign_input(input.outpoint);
        if (!prepared) {
            if (prepared.error().kind == btc_wallet::Error::Kind::UnknownUtxo) {
                return other(fmt::format("the UTXO {} is gone", outpoint_text(input.outpoint)));
            }
            return other(fmt::format("can't use {}: {}", outpoint_text(input.outpoint),
                                     prepared.error().what()));
        }
        foreign.emplace_back(input.outpoint, std::move(*prepared));
    }

    btc_wallet::TxBuilder builder = main->wallet.build_tx();
    builder.fee_absolute(request.network_fee);
    for (const auto& outpoint : own) {
        if (!builder.add_utxo(outpoint)) {
            return other(fmt::format("the UTXO {} is gone", outpoint_text(outpoint)));
        }
    }
    for (auto& [outpoint, input] : foreign) {
        auto added =
            builder.add_foreign_utxo(outpoint, std::move(input.psbt_input),
                                     input.satisfaction_weight, btc_wallet::kForeignInputSequence);
        if (!added) {
            return other(
                fmt::format("can't add {}: {}", outpoint_text(outpoint), added.error().what()));
        }
    }
    for (const auto& recipient : request.recipients) {
        builder.add_recipient(recipient.address.script_pubkey(), recipient.amount);
    }
    if (change_script) builder.add_recipient(*change_script, request.change->amount);

    auto psbt = builder.finish();
    if (!psbt) {
        const auto& e = psbt.error();
        if (e.kind == btc_wallet::Error::Kind::InsufficientFunds) {
            return std::unexpected(Error{Error::InsufficientFunds{e.needed, e.available}});
        }
        return other(fmt::format("can't build the transaction: {}", e.what()));
    }
    const auto fee = bitcoin::fee(*psbt);
    if (!fee) return other(fmt::format("can't compute the fee: {}", fee.error().what()));
    // The fee is what the inputs hold beyond the outputs, so this catches amounts that don't add
    // up: a 100,000 sat input with 98,500 sats of outputs leaves 1,500, which is refused if 1,000
    // was requested.
    if (*fee != request.network_fee) {
        return other(fmt::format("the amounts don't balance: the fee is {} sats, {} requested",
                                 *fee, request.network_fee));
    }

    // Only accounts with inputs are recorded, not a change account that spends nothing; FinishTx
    // later locks these and asks them to finalise.
    std::set<AccountId> owners;
    for (const auto& input : request.inputs) owners.insert(input.account_id);
    if (!request.master_key) {
        return created_tx::Unsigned{std::make_unique<UnsignedTx>(
            UnsignedTx{.psbt = std::move(*psbt),
                       .account_ids = std::vector<AccountId>(owners.begin(), owners.end())})};
    }
    VM_TRY_VOID(software_sign(*request.master_key, *psbt));
    std::vector<Account*> all;
    for (const auto& [id, account] : accounts) all.push_back(account);
    return created_tx::Final{VM_TRY(finish_tx(all, std::move(*psbt)))};
}

std::expected<void, Error> software_sign(const base::Secret<bitcoin::Xpriv>& master,
                                         bitcoin::Psbt& psbt) {
    if (auto signed_ = btc_wallet::sign_psbt(master, psbt); !signed_) {
        return other(fmt::format("signing failed: {}", signed_.error().what()));
    }
    return {};
}

std::expected<bitcoin::Transaction, Error> finish_tx(std::span<Account* const> accounts,
                                                     bitcoin::Psbt psbt) {
    // The wallets work on the same PSBT in turn, so finished inputs add up over the loop: with
    // coins of two accounts the first may report false and the second true. An empty list ends in
    // the error below.
    for (const Account* account : accounts) {
        auto complete = account->wallet.finalize_psbt(psbt);
        if (!complete) {
            return other(
                fmt::format("can't finalize the transaction: {}", complete.error().what()));
        }
        if (!*complete) continue;
        auto tx = btc_wallet::extract_transaction(psbt);
        if (!tx) return other(fmt::format("can't extract the transaction: {}", tx.error().what()));
        return std::move(*tx);
    }
    return other("the transaction is not fully signed");
}

std::optional<std::uint64_t> estimate_rate(double btc_per_kb) {
    // NaN fails every comparison, so the test for a positive value alone would let it through.
    if (!std::isfinite(btc_per_kb) || btc_per_kb <= 0) return std::nullopt;
    // BTC per kilobyte to sat/vB, then to sat per 1000 weight units, in this order.
    const double rate = std::round(btc_per_kb * 100'000.0 * 250.0);
    // The limit comes before the cast because converting a double beyond the integer's range is
    // undefined; a product that overflowed to infinity stops here too. Exactly 1,250,000 passes.
    if (rate > static_cast<double>(kMaxRate)) {
        base::log::write(base::log::Level::Warn, kTarget,
                         fmt::format("the fee estimate of {} BTC/kB is ignored, it is too high",
                                     codec::display_float(btc_per_kb)));
        return std::nullopt;
    }
    // 0.00012 BTC/kB is 12 sat/vB and gives 3,000; 0.000004 gives 100 and is raised to 250.
    return std::max(static_cast<std::uint64_t>(rate), kMinRate);
}

FeeEstimates ordered_estimates(double target_1, double target_3, double target_6) {
    const auto fast = estimate_rate(target_1);
    const auto normal = estimate_rate(target_3);
    FeeEstimates out;
    // Settled from the slowest up, so each preset is compared with a final value. Rates of 3,000,
    // 1,000 and 2,000 for 1, 3 and 6 blocks give slow 2,000, normal 2,000 and fast 3,000.
    out.slow = estimate_rate(target_6).value_or(kMinRate);
    out.normal = normal && *normal >= out.slow ? *normal : out.slow;
    out.fast = fast && *fast >= out.normal ? *fast : out.normal;
    return out;
}

std::expected<FeeEstimates, Error> fee_estimates(const btc_wallet::ElectrumSync& client) {
    static constexpr std::array<std::uint32_t, 3> kTargets = {1, 3, 6};
    auto values = client.client().estimate_fees(kTargets);
    if (!values) return std::unexpected(Error{Error::Electrum{std::move(values.error())}});
    // Answers are matched to targets by position, so the length must be right before they are
    // indexed.
    if (values->size() != kTargets.size()) {
        return std::unexpected(Error{Error::Electrum{electrum::Error::of(
            electrum::Error::Kind::Protocol, client.client().endpoint().server(),
            "it answered another number of fee estimates")}});
    }
    return ordered_estimates((*values)[0], (*values)[1], (*values)[2]);
}

}  // namespace velmarin_wallet::bdk_mng
