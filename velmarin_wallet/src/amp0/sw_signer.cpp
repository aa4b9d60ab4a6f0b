/*
 * Derives the keys of one recovery phrase and answers the session's requests with them.
 * Construction computes the seed twice, once for the master key and once for the blinding key.
 * After that the methods only read the two stored keys, and each child key is derived afresh from
 * the master when it is asked for. Callers receive public keys, a copy of the blinding key or a
 * signature, but not the master private key.
 */
#include "velmarin_wallet/src/amp0/sw_signer.h"

#include <fmt/format.h>

#include "platform/base/src/assert.h"
#include "platform/base/src/hex.h"
#include "platform/base/src/overloaded.h"
#include "platform/bitcoin/src/signed_message.h"
#include "platform/secp/src/ecdsa_rfc6979.h"
#include "velmarin_wallet/src/amp0/login_message.h"

namespace velmarin_wallet::amp0::sw_signer {

namespace {

base::Secret<bitcoin::Xpriv> master_key(const bitcoin::Mnemonic& mnemonic,
                                        network::Network network) {
    const auto seed = mnemonic.to_seed();
    const auto kind = bitcoin::network_kind(network::parameters(network).bitcoin_network);
    auto master = bitcoin::Xpriv::from_seed(seed.expose(), kind);
    // Fails only for a seed whose key is out of range, which no hash output is in practice.
    VM_ASSERT(master.has_value(), "a BIP-39 seed gives a master key");
    return base::Secret<bitcoin::Xpriv>(std::move(*master));
}

// Takes the unchecked result of a ChildNumber factory so that callers can write the index inline.
// Both failures assert, so a number that comes from a request must be checked first, as respond
// does with the pointer.
bitcoin::Xpriv child(const bitcoin::Xpriv& parent,
                     std::expected<bitcoin::ChildNumber, bitcoin::Error> number) {
    VM_ASSERT(number.has_value(), "a constant child number is valid");
    auto key = parent.derive_child(*number);
    VM_ASSERT(key.has_value(), "private derivation succeeds");
    return std::move(*key);
}

}  // namespace

SwSigner::SwSigner(const bitcoin::Mnemonic& mnemonic, network::Network network)
    : master_(master_key(mnemonic, network)),
      master_blinding_key_(bitcoin::MasterBlindingKey::from_seed(mnemonic.to_seed().expose())) {}

SignerData SwSigner::signer_data() const {
    const auto& master = master_.expose();
    // The blinding key is cloned because the signer keeps its own copy for later calls.
    return SignerData{master.to_xpub(),
                      child(master, bitcoin::ChildNumber::hardened(kGaitPathIndex)).to_xpub(),
                      bitcoin::MasterBlindingKey{master_blinding_key_.key.clone()}};
}

SignerResponse SwSigner::respond(SignerRequest request) const {
    const auto& master = master_.expose();
    return std::visit(
        base::Overloaded{
            [&](signer_request::SignChallenge& r) -> SignerResponse {
                const auto digest = bitcoin::signed_message_hash(login_message(r.challenge));
                const auto key = child(master, bitcoin::ChildNumber::normal(kLoginKeyIndex));
                const auto signature = secp::sign_ecdsa_rfc6979(key.private_key(), digest);
                return signer_response::SignChallenge{base::to_hex(signature.serialize_der())};
            },
            [&](signer_request::AccountXpub& r) -> SignerResponse {
                // Checked before any derivation, since child would assert: 2147483647 is the last
                // pointer accepted, 2147483648 gets the failure text.
                auto number = bitcoin::ChildNumber::hardened(r.pointer);
                if (!number) {
                    return signer_response::AccountXpub{std::unexpected(
                        fmt::format("subaccount pointer {} is out of range", r.pointer))};
                }
                // Two hardened steps from the master: pointer 1 gives m/3'/1'.
                const auto purpose =
                    child(master, bitcoin::ChildNumber::hardened(kSubaccountPurpose));
                return signer_response::AccountXpub{child(purpose, *number).to_xpub()};
            },
        },
        request);
}

}  // namespace velmarin_wallet::amp0::sw_signer
