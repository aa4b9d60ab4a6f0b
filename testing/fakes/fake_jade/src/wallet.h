// The wallet of the fake Jade's seed, as tests hold it: its key expressions, descriptors over
// them, and PSETs of its coins built as the wallet builds them (the descriptor updater fills
// the inputs and change outputs, blind_pset blinds with known secrets).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bitcoin/src/derivation_path.h"
#include "platform/bitcoin/src/psbt.h"
#include "platform/descriptor/src/descriptor.h"
#include "platform/elements/src/pset.h"
#include "platform/elements/src/unblind.h"

namespace fake_jade::wallet {

// The master fingerprint of the fake's seed.
bitcoin::Fingerprint fingerprint();
// "[fingerprint/PATH]tpub..." of the fake's seed at `path` ("84h/1h/0h"); with `other`, of a
// seed that is not the device's.
std::string key(std::string_view path, bool other = false);
// The extended key at `path` without its origin, as a key of another party is written.
std::string bare_key(std::string_view path, bool other = false);
// A public key of the seed (at m/0), for derivation entries written by hand.
secp::PublicKey test_key();
// The descriptor of `text`; the test fails at once when it does not parse.
::descriptor::Descriptor descriptor(std::string_view text);

// The asset of byte `n`, and the policy asset the fixtures pay fees in.
elements::AssetId asset(std::uint8_t n);
elements::AssetId policy_asset();

// A coin: what an output holds, explicit or blinded with blinders made from `seed`.
struct Coin {
    elements::AssetId asset;
    std::uint64_t value = 0;
    bool confidential = true;
    std::uint8_t seed = 1;
};
elements::TxOutSecrets secrets(const Coin& coin);
elements::TxOut output_of(const Coin& coin, const bitcoin::Script& script);

// Appends an input that spends `coin` paid to `descriptor` (a wildcard one, at `index`), with
// its witness UTXO and what the updater fills. The outpoint differs for each input.
void add_input(elements::Pset& pset, const ::descriptor::Descriptor& descriptor,
               std::uint32_t index, const Coin& coin);
// Appends an output of `amount` of `asset` to `script`, or to `descriptor` at `index` with the
// updater's fields; with a blinding key when `blinded`.
void add_output(elements::Pset& pset, const bitcoin::Script& script, const elements::AssetId& asset,
                std::uint64_t amount, bool blinded = true);
void add_output(elements::Pset& pset, const ::descriptor::Descriptor& descriptor,
                std::uint32_t index, const elements::AssetId& asset, std::uint64_t amount,
                bool blinded = true);
void add_fee(elements::Pset& pset, std::uint64_t amount);

// A PSET blinded by blind_pset, with the secrets of what its inputs spend and of its outputs.
struct Blinded {
    elements::Pset pset;
    std::vector<std::optional<elements::TxOutSecrets>> input_secrets;
    std::vector<std::optional<elements::TxOutSecrets>> output_secrets;
};
// Blinds the outputs of `pset` that have a blinding key; `coins` are what its inputs spend.
Blinded blind(elements::Pset pset, const std::vector<Coin>& coins);

// A payment from the seed's P2WPKH account: `inputs` coins of 100,000 of the policy asset,
// `outputs` blinded payments, the last of them change on the internal chain, and the fee.
Blinded payment(std::size_t inputs, std::size_t outputs);

// A Bitcoin PSBT (version 0) of `inputs` inputs of the seed, in turn P2WPKH, P2SH-P2WPKH and
// taproot (BIP-84, 49, 86 on testnet, filled by the updater), then one input of a stranger,
// paying a stranger. Every input carries its spent output and the full previous transaction.
bitcoin::Psbt btc_payment(std::size_t inputs);

}  // namespace fake_jade::wallet
