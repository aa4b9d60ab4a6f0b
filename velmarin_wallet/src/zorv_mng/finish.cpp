/*
 * Brings a PSET from signed to finished. Both finish_tx and finish_pset start with
 * cosign_and_finalize, which fetches the AMP2 cosignature if a server is given and finalizes the
 * signed inputs other than AMP0 ones. finish_tx then extracts the transaction, or returns the PSET
 * for the AMP0 service; finish_pset puts placeholders on the AMP0 inputs and returns the PSET. The
 * PSET is changed in place, so after a failure it may be partly processed and should not be
 * reused.
 */
#include "velmarin_wallet/src/zorv_mng/finish.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "platform/descriptor/src/pset_finalize.h"
#include "velmarin_wallet/src/amp0/placeholder.h"
#include "velmarin_wallet/src/http.h"
#include "zorv_common/src/pset.h"

namespace velmarin_wallet::zorv_mng {

namespace {

Error generic(std::string text) {
    return Error(zorv_purse::error::Generic{std::move(text)});
}

std::expected<zorv_purse::amp2::Amp2, Error> amp2_client(const amp2::Server& server,
                                                         const zorv_purse::amp2::Agent& agent) {
    auto client = server.client(agent);
    if (!client) return std::unexpected(generic(client.error().what()));
    return client;
}

// Drops the empty entries, and with them the link to output numbers: [a, none, b] becomes [a, b].
std::vector<elements::TxOutSecrets> present(
    const std::vector<std::optional<elements::TxOutSecrets>>& entries) {
    std::vector<elements::TxOutSecrets> out;
    for (const auto& entry : entries) {
        if (entry) out.push_back(*entry);
    }
    return out;
}

}  // namespace

zorv_purse::amp2::Agent amp2_agent(const ProxyGetter& proxy) {
    zorv_purse::amp2::Agent agent;
    // The getter may be unset, or set and answer with no proxy; in both cases the agent keeps its
    // default.
    if (proxy) {
        if (const auto address = proxy()) agent.proxy = http::socks5_proxy(*address);
    }
    return agent;
}

std::expected<void, Error> software_sign(const zorv_signer::software::SwSigner& signer,
                                         elements::Pset& pset) {
    const auto added = signer.sign(pset);
    if (!added) return std::unexpected(generic("signing failed: " + added.error().what()));
    // A signer that ran without error but added no signature holds no key for these inputs, which
    // is reported here instead of as an unsigned input later.
    if (*added == 0) return std::unexpected(generic("no inputs to sign"));
    return {};
}

std::expected<void, Error> cosign_and_finalize(const std::set<OutPoint>& amp0_inputs,
                                               const std::optional<amp2::Server>& amp2,
                                               const zorv_purse::amp2::Agent& agent,
                                               elements::Pset& pset) {
    // Has to come before finalizing, which builds the final witness from the partial signatures: a
    // cosignature arriving later would not be in it.
    if (amp2) {
        const auto client = VM_TRY(amp2_client(*amp2, agent));
        pset = VM_TRY(client.blocking_cosign(pset));
    }
    const elements::BlockHash genesis =
        zorv_common::pset::get_genesis_hash(pset).value_or(elements::BlockHash{});
    std::vector<std::size_t> signed_inputs;
    for (std::size_t i = 0; i < pset.inputs.size(); ++i) {
        const auto& input = pset.inputs[i];
        // Inputs without partial signatures are passed over: they may already carry a final
        // witness, such as those of a payjoin service, or not be signed at all, which finish_tx
        // checks.
        if (input.partial_sigs.empty()) continue;
        // An AMP0 input still lacks its service's signature and cannot be finalized, even if the
        // user's own is there. With input 0 signed, input 1 AMP0 and input 2 without signatures,
        // only 0 is collected.
        if (input.previous_txid && input.output_index &&
            amp0_inputs.contains(OutPoint{*input.previous_txid, *input.output_index})) {
            continue;
        }
        signed_inputs.push_back(i);
    }
    auto finalized = ::descriptor::finalize_inputs(pset, signed_inputs, genesis);
    if (!finalized) {
        return std::unexpected(
            generic(fmt::format("can't finalize input {}: {}", finalized.error().input,
                                finalized.error().error.what())));
    }
    return {};
}

std::expected<CreatedTx, Error> finish_tx(UnsignedTx tx, const zorv_purse::amp2::Agent& agent) {
    VM_TRY_VOID(cosign_and_finalize(tx.amp0_inputs, tx.amp2, agent, tx.pset));
    auto outputs = present(tx.secrets.outputs);
    // Returns before the check below, which the AMP0 inputs would fail while their service has not
    // signed.
    if (!tx.amp0_inputs.empty()) {
        return created_tx::Amp0{.pset = std::move(tx.pset),
                                .blinding_nonces = std::move(tx.blinding_nonces),
                                .outputs = std::move(outputs)};
    }
    for (std::size_t i = 0; i < tx.pset.inputs.size(); ++i) {
        const auto& input = tx.pset.inputs[i];
        // One of the two is enough: a native segwit input has only a witness and an empty script.
        if (!input.final_script_witness && !input.final_script_sig) {
            return std::unexpected(generic(fmt::format("input {} is not signed", i)));
        }
    }
    auto extracted = elements::extract_transaction(tx.pset);
    if (!extracted) {
        return std::unexpected(
            generic(fmt::format("can't extract the transaction: {}", extracted.error().what())));
    }
    return created_tx::Final{.tx = std::move(*extracted), .outputs = std::move(outputs)};
}

std::expected<response::SignPset, Error> finish_pset(elements::Pset pset,
                                                     const std::set<OutPoint>& amp0_inputs) {
    // No AMP2 server is passed, so the default agent is never used to connect.
    VM_TRY_VOID(cosign_and_finalize(amp0_inputs, std::nullopt, zorv_purse::amp2::Agent{}, pset));
    auto placeholder = amp0::finalize_with_placeholder(pset, amp0_inputs);
    if (!placeholder) return std::unexpected(generic(placeholder.error().what()));
    return response::SignPset{std::move(pset)};
}

std::expected<response::Amp2Register, Error> amp2_register(
    const amp2::Server& server, const zorv_purse::descriptor::PurseDescriptor& descriptor,
    const zorv_purse::amp2::Agent& agent) {
    // Needs no wallet or PSET: the descriptor alone is sent to the server for registration.
    const auto client = VM_TRY(amp2_client(server, agent));
    return response::Amp2Register{VM_TRY(client.blocking_register(descriptor))};
}

}  // namespace velmarin_wallet::zorv_mng
