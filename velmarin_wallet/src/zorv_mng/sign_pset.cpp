/*
 * Checks a PSET built elsewhere against the coins the caller offered, then signs it with a
 * software signer or hands it back unsigned with the secrets of its inputs and outputs. Accounts
 * are looked up first, wallet details are added next, and the check follows, because it recognises
 * the wallet's inputs by their key origins. Coins are matched by outpoint throughout. The account
 * lookup for a finished transaction reuses the same detail-adding step, on a PSET made of the
 * transaction's outputs alone.
 */
#include "velmarin_wallet/src/zorv_mng/sign_pset.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <utility>

#include "velmarin_wallet/src/zorv_mng/finish.h"
#include "zorv_purse/src/try_unblind.h"

namespace velmarin_wallet::zorv_mng {

namespace {

Error generic(std::string text) {
    return Error(zorv_purse::error::Generic{std::move(text)});
}

// An input that lacks the txid or the index has no outpoint. check_inputs refuses such an input
// when it is the wallet's, and the other callers treat it as a coin they do not know.
std::optional<OutPoint> outpoint_of(const elements::PsetInput& input) {
    if (!input.previous_txid || !input.output_index) return std::nullopt;
    return OutPoint{*input.previous_txid, *input.output_index};
}

// ECDSA keys are listed in bip32_derivation and taproot keys in tap_key_origins, so both are
// searched and one match is enough. An input without a matching origin counts as another party's.
bool names_fingerprint(const elements::PsetInput& input, const bitcoin::Fingerprint& fingerprint) {
    const auto bip32 =
        std::any_of(input.bip32_derivation.begin(), input.bip32_derivation.end(),
                    [&](const auto& e) { return e.second.fingerprint == fingerprint; });
    const auto tap =
        std::any_of(input.tap_key_origins.begin(), input.tap_key_origins.end(),
                    [&](const auto& e) { return e.second.source.fingerprint == fingerprint; });
    return bip32 || tap;
}

// The output as a transaction carries it, for unblinding; none unless it is blinded.
std::optional<elements::TxOut> blinded_txout(const elements::PsetOutput& output) {
    // An output with an explicit value or asset lacks a commitment and ends here, so no unblinding
    // is tried on it.
    if (!output.value_commitment || !output.asset_commitment || !output.ecdh_key ||
        !output.script) {
        return std::nullopt;
    }
    elements::TxOut out;
    out.asset = *output.asset_commitment;
    out.value = *output.value_commitment;
    out.nonce = elements::NonceCommitment(output.ecdh_key->serialize().bytes);
    out.script_pubkey = *output.script;
    // A missing proof becomes empty bytes instead of ending the conversion; whether the output
    // opens is left to try_unblind.
    out.witness.surjection_proof = output.asset_surjection_proof.value_or(base::Bytes());
    out.witness.range_proof = output.value_range_proof.value_or(base::Bytes());
    return out;
}

// Every input of the wallet must spend an offered coin with SIGHASH_ALL: a swap counterparty
// must not get a signature for more than the application agreed to.
std::expected<void, Error> check_inputs(const elements::Pset& pset,
                                        const std::set<OutPoint>& offered,
                                        const bitcoin::Fingerprint& fingerprint) {
    for (std::size_t i = 0; i < pset.inputs.size(); ++i) {
        const auto& input = pset.inputs[i];
        if (!names_fingerprint(input, fingerprint)) continue;
        const auto outpoint = outpoint_of(input);
        if (!outpoint || !offered.contains(*outpoint)) {
            return std::unexpected(generic(
                fmt::format("input {} spends a coin of the wallet that was not offered", i)));
        }
        // An absent type reads as 0x01. A value such as 0x81, which adds ANYONECANPAY, is refused
        // because it would let others add inputs after signing.
        if (input.sighash_type.value_or(0x01) != 0x01) {
            return std::unexpected(generic(fmt::format("input {} has an unusual sighash type", i)));
        }
    }
    return {};
}

}  // namespace

Result sign_pset(const AccountMap& accounts, SignPsetRequest request) {
    std::vector<const Purse*> wallets;
    for (const AccountId id : request.account_ids) wallets.push_back(VM_TRY(account(accounts, id)));

    std::set<OutPoint> amp0_inputs;
    // The AMP0 account need not be among account_ids. Its inputs are found by outpoint alone, so
    // this works before any details are added.
    if (request.amp0_account) {
        const Purse* amp0 = VM_TRY(account(accounts, *request.amp0_account));
        std::set<OutPoint> coins;
        for (const auto& utxo : VM_TRY(amp0->utxos())) coins.insert(utxo.outpoint);
        for (const auto& input : request.pset.inputs) {
            const auto outpoint = outpoint_of(input);
            if (outpoint && coins.contains(*outpoint)) amp0_inputs.insert(*outpoint);
        }
    }
    // This must precede check_inputs: an input that arrives without key origins would otherwise be
    // skipped there as foreign.
    VM_TRY_VOID(add_details(wallets, request.pset));
    VM_TRY_VOID(check_inputs(request.pset, request.offered, request.fingerprint));

    if (request.signer) {
        // check_inputs looked only at inputs naming request.fingerprint. A signer with another
        // fingerprint could own inputs that the check passed over.
        if (request.signer->fingerprint() != request.fingerprint) {
            return std::unexpected(generic("the signer is not the one the PSET was checked for"));
        }
        VM_TRY_VOID(software_sign(*request.signer, request.pset));
        return Response(VM_TRY(finish_pset(std::move(request.pset), amp0_inputs)));
    }
    std::map<OutPoint, elements::TxOutSecrets> coins;
    std::vector<zorv_purse::descriptor::PurseDescriptor> descriptors;
    for (const Purse* wallet : wallets) {
        // emplace keeps the first entry when two accounts list the same outpoint.
        for (const auto& utxo : VM_TRY(wallet->utxos()))
            coins.emplace(utxo.outpoint, utxo.unblinded);
        descriptors.push_back(wallet->purse_descriptor());
    }
    // The secrets are computed before the return statement moves the PSET away.
    auto secrets = own_secrets(request.pset, coins, descriptors);
    return Response(response::UnsignedPset{.pset = std::move(request.pset),
                                           .amp0_inputs = std::move(amp0_inputs),
                                           .secrets = std::move(secrets)});
}

// Both result lists hold one entry per input or output in PSET order, empty where nothing is
// known, so positions match. With three outputs of which the second is foreign, outputs is
// {secrets, none, secrets}.
PsetSecrets own_secrets(const elements::Pset& pset,
                        const std::map<OutPoint, elements::TxOutSecrets>& coins,
                        const std::vector<zorv_purse::descriptor::PurseDescriptor>& descriptors) {
    PsetSecrets secrets;
    for (const auto& input : pset.inputs) {
        std::optional<elements::TxOutSecrets> entry;
        if (const auto outpoint = outpoint_of(input)) {
            const auto found = coins.find(*outpoint);
            if (found != coins.end()) entry = found->second;
        }
        secrets.inputs.push_back(std::move(entry));
    }
    for (const auto& output : pset.outputs) {
        std::optional<elements::TxOutSecrets> entry;
        const auto txout = output.bip32_derivation.empty() ? std::nullopt : blinded_txout(output);
        if (txout) {
            for (const auto& descriptor : descriptors) {
                auto opened = zorv_purse::clients::try_unblind(*txout, descriptor);
                // A descriptor that fails to open the output is no error; the next one is tried,
                // and the entry stays empty if none succeeds.
                if (opened) {
                    entry = std::move(*opened);
                    break;
                }
            }
        }
        secrets.outputs.push_back(std::move(entry));
    }
    return secrets;
}

std::expected<std::vector<AccountId>, Error> tx_accounts_touched(
    const AccountMap& wallets, const std::vector<AccountId>& accounts, AccountId account_id,
    const elements::Txid& txid) {
    const Purse* holder = VM_TRY(account(wallets, account_id));
    const auto found = VM_TRY(holder->transaction(txid));
    if (!found)
        return std::unexpected(generic(fmt::format("unknown transaction {}", txid.to_string())));
    const elements::Transaction& tx = found->tx;

    // The transaction as a PSET of its outputs, for the wallets to recognise their own.
    elements::Pset outputs_only;
    for (const auto& out : tx.outputs) outputs_only.outputs.push_back(elements::pset_output(out));

    std::vector<AccountId> touched;
    for (const AccountId id : accounts) {
        const Purse* wallet = VM_TRY(account(wallets, id));
        const auto txos = VM_TRY(wallet->txos_map());
        // A spent coin settles the matter, so the output test is skipped and the id is not added a
        // second time.
        const bool spends = std::any_of(tx.inputs.begin(), tx.inputs.end(),
                                        [&](const auto& in) { return txos.contains(in.prevout); });
        if (spends) {
            touched.push_back(id);
            continue;
        }
        // Each account gets a fresh copy, because details left by one account would make the next
        // look paid as well.
        elements::Pset pset = outputs_only;
        VM_TRY_VOID(wallet->add_details(pset));
        const bool pays = std::any_of(pset.outputs.begin(), pset.outputs.end(), [](const auto& o) {
            return !o.bip32_derivation.empty() || o.redeem_script || o.witness_script;
        });
        if (pays) touched.push_back(id);
    }
    return touched;
}

}  // namespace velmarin_wallet::zorv_mng
