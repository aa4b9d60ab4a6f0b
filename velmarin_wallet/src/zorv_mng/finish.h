// Turning signed PSETs into what can be broadcast or handed to a co-signer: the software signer's
// pass, the AMP2 co-signature and the finalising of the signed inputs, and the three requests
// that need no account: FinishTx, FinishPset and Amp2Register.
#pragma once

#include <expected>
#include <set>

#include "velmarin_wallet/src/zorv_mng/manager.h"
#include "zorv_purse/src/amp2.h"

namespace velmarin_wallet::zorv_mng {

// How the AMP2 calls of a job are made: through the proxy in effect when the job is started,
// which also resolves the service's name, 30 s to connect and 60 s for the whole call.
zorv_purse::amp2::Agent amp2_agent(const ProxyGetter& proxy);

// Signs every input the signer has keys for. Generic "signing failed: ..." when the signer
// fails, "no inputs to sign" when it added no signature.
std::expected<void, Error> software_sign(const zorv_signer::software::SwSigner& signer,
                                         elements::Pset& pset);

// Has the AMP2 service add its signature when `amp2` is given (the returned PSET replaces
// `pset`), then finalises every input that carries a partial signature and is not an AMP0
// input, on the chain the PSET names (all-zero hash when it names none). Generic "can't
// finalize input N: ..." for the first input that does not finalise.
std::expected<void, Error> cosign_and_finalize(const std::set<OutPoint>& amp0_inputs,
                                               const std::optional<amp2::Server>& amp2,
                                               const zorv_purse::amp2::Agent& agent,
                                               elements::Pset& pset);

// Finishes a created transaction: Amp0 when AMP0 inputs still wait for the service, else the
// extracted Final transaction (Generic "input N is not signed" for an input left without final
// fields).
std::expected<CreatedTx, Error> finish_tx(UnsignedTx tx, const zorv_purse::amp2::Agent& agent);

// Finalises a signed PSET without asking the AMP2 service, the AMP0 inputs with a placeholder
// for the service's signature.
std::expected<response::SignPset, Error> finish_pset(elements::Pset pset,
                                                     const std::set<OutPoint>& amp0_inputs);

// Registers the AMP2 account's descriptor with the service; the wallet id it gives.
std::expected<response::Amp2Register, Error> amp2_register(
    const amp2::Server& server, const zorv_purse::descriptor::PurseDescriptor& descriptor,
    const zorv_purse::amp2::Agent& agent);

}  // namespace velmarin_wallet::zorv_mng
