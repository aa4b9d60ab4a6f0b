// Signing a Bitcoin PSBT on a Jade: one "sign_psbt" request, and the check of the PSBT that the
// device returns. Nothing of the device's PSBT is taken but signatures that belong to an input
// the wallet signs, are made by a key of the wallet with SIGHASH_ALL, and verify over the job's
// own transaction.
#pragma once

#include <cstdint>
#include <expected>
#include <utility>
#include <vector>

#include "platform/bitcoin/src/derivation_path.h"
#include "platform/bitcoin/src/psbt.h"
#include "velmarin_wallet/src/jade/protocol.h"
#include "velmarin_wallet/src/jade/sign.h"

namespace velmarin_wallet::jade::sign_btc {

using sign::Error;

class Job {
public:
    // Checks `psbt` (never changed) and builds the request: the PSBT without the full previous
    // transactions of its inputs. Unsupported for an input without its spent output, a wallet
    // input that asks for another sighash type than ALL, or no wallet input at all.
    static std::expected<std::pair<Job, protocol::Request>, Error> create(
        protocol::JadeNetwork network, const bitcoin::Psbt& psbt,
        const bitcoin::Fingerprint& fingerprint);

    // Checks the device's answer and returns the job's PSBT with the new signatures added.
    std::expected<bitcoin::Psbt, Error> reply(protocol::Response response) const;

    const bitcoin::Psbt& psbt() const { return psbt_; }

private:
    Job(bitcoin::Psbt psbt, std::vector<bool> wallet_inputs, bitcoin::Fingerprint fingerprint)
        : psbt_(std::move(psbt)),
          wallet_inputs_(std::move(wallet_inputs)),
          fingerprint_(fingerprint) {}

    bitcoin::Psbt psbt_;
    std::vector<bool> wallet_inputs_;
    bitcoin::Fingerprint fingerprint_;
};

}  // namespace velmarin_wallet::jade::sign_btc
