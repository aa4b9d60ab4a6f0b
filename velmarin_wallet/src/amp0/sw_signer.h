// The AMP0 signer of a wallet whose recovery phrase is at hand: it holds the wallet's master key
// in memory while a new AMP0 account is set up, gives the session its public key material, and
// answers the session's two questions. The master key is wiped when the signer goes.
#pragma once

#include <cstdint>

#include "platform/base/src/secret.h"
#include "platform/bitcoin/src/extended_key.h"
#include "platform/bitcoin/src/mnemonic.h"
#include "platform/bitcoin/src/slip77.h"
#include "velmarin_wallet/src/amp0/signer.h"
#include "velmarin_wallet/src/network.h"

namespace velmarin_wallet::amp0::sw_signer {

// m/1195487518, unhardened: the key that signs the login text.
inline constexpr std::uint32_t kLoginKeyIndex = 0x4741B11E;
// m/18241', whose public key and chain code give the gait path.
inline constexpr std::uint32_t kGaitPathIndex = 18241;
// m/3'/pointer': the wallet's key of a subaccount.
inline constexpr std::uint32_t kSubaccountPurpose = 3;

class SwSigner {
public:
    // From the BIP-39 seed of `mnemonic` with the empty passphrase (never the wallet's own
    // passphrase): main-network keys for Mainnet, test-network keys otherwise.
    SwSigner(const bitcoin::Mnemonic& mnemonic, network::Network network);

    // The master and m/18241' public keys and the master blinding key.
    SignerData signer_data() const;
    // The login text's signature (DER, lower-case hex, RFC 6979 without grinding, low S) for
    // SignChallenge; the public key at m/3'/pointer' for AccountXpub. A pointer of 2^31 or more
    // has no hardened child and gets a failure text.
    SignerResponse respond(SignerRequest request) const;

private:
    base::Secret<bitcoin::Xpriv> master_;
    bitcoin::MasterBlindingKey master_blinding_key_;
};

}  // namespace velmarin_wallet::amp0::sw_signer
