// Signs the inputs of a PSBT with keys derived from a wallet's master private key: every input
// whose key origin names the master key's fingerprint, after checking the derived key against
// the key the input states and the script it spends. Segwit v0 inputs (P2WPKH and P2SH-P2WPKH)
// get a low-R ECDSA signature over their BIP-143 digest with SIGHASH_ALL; taproot key-path
// inputs get a BIP-340 signature, with the BIP-86 tweak (and the input's merkle root, if any),
// over their BIP-341 digest of the default type.
#pragma once

#include <cstddef>
#include <expected>

#include "platform/base/src/bytes.h"
#include "platform/base/src/secret.h"
#include "platform/bitcoin/src/extended_key.h"
#include "platform/bitcoin/src/psbt.h"
#include "platform/bitcoin/src/sighash.h"
#include "platform/btc_wallet/src/error.h"
#include "platform/secp/src/keys.h"

namespace btc_wallet {

// Signs what `master` can sign, all or nothing: Sign, listing each refused input ("input 1:
// ..."), for an input that declares another sighash type, whose stated key is not the one
// derived at its path, or whose spent script is not that key's; the PSBT is unchanged then.
// Inputs that are final, or whose origins name another master key, are left alone. Gives the
// number of signatures added. Every key derived on the way is wiped when the call ends.
std::expected<std::size_t, Error> sign_psbt(const base::Secret<bitcoin::Xpriv>& master,
                                            bitcoin::Psbt& psbt);

// Signs input `index` of `psbt` (whose unsigned transaction `cache` covers) with `key`, using
// the sighash type the input declares (SIGHASH_ALL when none): its spent output must be the
// P2WPKH output of the key, or the P2SH output of that script with the input's redeem script.
// The signature goes into the input's partial signatures.
std::expected<void, Error> sign_segwit_v0_input(bitcoin::Psbt& psbt,
                                                const bitcoin::SighashCache& cache,
                                                std::size_t index, const secp::SecretKey& key);

// Signs input `index` for the taproot output whose internal key is `internal_key`'s, tweaked
// with the input's merkle root (none for BIP-86), using the declared sighash type (the default
// one when none) and the auxiliary randomness `aux_rand`. The signature becomes the input's
// key-path signature.
std::expected<void, Error> sign_taproot_key_spend(bitcoin::Psbt& psbt,
                                                  const bitcoin::SighashCache& cache,
                                                  std::size_t index,
                                                  const secp::SecretKey& internal_key,
                                                  const base::ByteArray<32>& aux_rand);

}  // namespace btc_wallet
