/*
 * Derives keys from a recovery phrase and signs the PSET inputs whose key origins carry the master
 * fingerprint. Signing takes two passes: plan_input first works out a message for each such input
 * while the PSET is untouched, then sign derives the private keys and hands them with the plans to
 * add_partial_sig or add_tap_key_sig, which write into the inputs. Hash and derivation failures
 * both reach the caller as a SignError.
 */
#include "zorv_signer/src/software.h"

#include <array>
#include <new>
#include <optional>
#include <vector>

#include "platform/base/src/expected.h"
#include "platform/base/src/secret.h"
#include "platform/crypto/src/random.h"
#include "platform/elements/src/taproot.h"
#include "platform/secp/src/ecdsa.h"
#include "platform/secp/src/schnorr.h"
#include "zorv_common/src/input.h"
#include "zorv_common/src/pset.h"

// GCC 12 takes each move of the signature-hash error (a variant holding a text) for a read of
// uninitialised memory once it inlines it: a false alarm of -Wmaybe-uninitialized.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace zorv_signer::software {
namespace {

using zorv_common::detail::VariantEntry;

// Both tables are indexed by kind.index(), so their rows must keep the order of the variant's
// alternatives.
constexpr std::array<VariantEntry, 2> kNewErrorEntries = {{{"Bip39", ""}, {"Bip32", ""}}};
constexpr std::array<VariantEntry, 2> kSignErrorEntries = {{{"PsetSighash", ""}, {"Bip32", ""}}};

// Bridges the error types: planning fails with a SighashError, while sign returns a SignError.
std::unexpected<SignError> sighash_failure(zorv_common::sighash::SighashError error) {
    return std::unexpected(SignError{PsetSighash{std::move(error)}});
}

// The origin of the input's internal key when it carries the signer's fingerprint.
const elements::TapKeyOrigin* own_internal_key_origin(const elements::PsetInput& input,
                                                      const bitcoin::Fingerprint& fingerprint) {
    if (!input.tap_internal_key) return nullptr;
    const auto origin = input.tap_key_origins.find(*input.tap_internal_key);
    if (origin == input.tap_key_origins.end() || origin->second.source.fingerprint != fingerprint) {
        return nullptr;
    }
    // Points into the input's own map, so it is usable only while that entry stays in place.
    return &origin->second;
}

// One matching entry is enough: an input listing three keys, one of them ours, is planned, and
// sign later skips the other two.
bool has_own_derivation(const elements::PsetInput& input, const bitcoin::Fingerprint& fingerprint) {
    for (const auto& [key, source] : input.bip32_derivation) {
        if (source.fingerprint == fingerprint) return true;
    }
    return false;
}

// The signing plan of input `index`: none when the input is not the signer's.
std::expected<std::optional<InputMsg>, zorv_common::sighash::SighashError> plan_input(
    std::size_t index, const elements::PsetInput& input, const bitcoin::Fingerprint& fingerprint,
    const zorv_common::sighash::SighashCtx& ctx) {
    namespace sighash = zorv_common::sighash;
    if (zorv_common::input::is_taproot_input(input)) {
        // Ownership is tested before the sighash type, so a foreign input with an invalid type is
        // skipped instead of failing the whole PSET.
        if (!own_internal_key_origin(input, fingerprint)) return std::nullopt;
        const auto type = sighash::schnorr_sighash_type(input);
        if (!type) {
            return std::unexpected(sighash::SighashError{sighash::InvalidSighashType{{index}}});
        }
        const auto message = VM_TRY(ctx.taproot_msg(index, std::nullopt));
        return InputMsg{MsgKind::TaprootKeyPath, message, *type};
    }
    if (!has_own_derivation(input, fingerprint)) return std::nullopt;
    // A declared type outside the standard six makes the message itself fail, just below.
    const std::uint8_t type = sighash::ecdsa_sighash_type(input).value_or(0);
    const auto message = VM_TRY(ctx.ecdsa_msg(index));
    return InputMsg{MsgKind::Ecdsa, message, type};
}

}  // namespace

std::string NewError::what() const {
    return zorv_common::detail::table_text(kind, kNewErrorEntries[kind.index()].text,
                                           zorv_common::detail::NoSpecialText{});
}

std::string NewError::debug() const {
    return zorv_common::detail::debug_text(kind, kNewErrorEntries[kind.index()].name, what());
}

std::string SignError::what() const {
    // PsetSighash holds a structured error and not a text, so its message is fetched from that
    // error here.
    return zorv_common::detail::table_text(kind, kSignErrorEntries[kind.index()].text,
                                           [](const PsetSighash& v) { return v.error.what(); });
}

std::string SignError::debug() const {
    return zorv_common::detail::debug_text(kind, kSignErrorEntries[kind.index()].name, what());
}

// The order matters: the destructor needs the members intact, the wipe needs the memory still
// allocated, and the raw operator delete then frees it without running the destructor a second
// time.
void SwSigner::WipingDelete::operator()(bitcoin::Xpriv* key) const {
    key->~Xpriv();
    base::secure_wipe(key, sizeof(bitcoin::Xpriv));
    ::operator delete(key);
}

std::expected<SwSigner, NewError> SwSigner::new_with_network(
    std::string_view phrase, zorv_common::network::Network network) {
    auto mnemonic = bitcoin::Mnemonic::parse(phrase);
    if (!mnemonic) return std::unexpected(NewError{Bip39{{mnemonic.error().what()}}});
    const auto seed = mnemonic->to_seed();
    const auto kind =
        network.is_mainnet() ? bitcoin::NetworkKind::Main : bitcoin::NetworkKind::Test;
    auto master = bitcoin::Xpriv::from_seed(seed.expose(), kind);
    // The parsed phrase is wiped as it goes out of scope on this path.
    if (!master) return std::unexpected(NewError{Bip32{{master.error().what()}}});
    // Placed on the heap under WipingDelete, so later moves of the signer pass on only the pointer
    // and not the key bytes.
    MasterKey key(new bitcoin::Xpriv(std::move(*master)));
    return SwSigner(std::move(key), std::move(*mnemonic), std::move(network));
}

bitcoin::Fingerprint SwSigner::fingerprint() const {
    return master_->fingerprint();
}

std::expected<secp::SecretKey, SignError> SwSigner::private_key(
    const bitcoin::DerivationPath& path) const {
    auto child = master_->derive(path);
    if (!child) return std::unexpected(SignError{Bip32{{child.error().what()}}});
    // The child key is a local that ends here, so the caller gets a clone that it owns.
    return child->private_key().clone();
}

std::expected<bitcoin::Xpub, SignError> SwSigner::derive_xpub(
    const bitcoin::DerivationPath& path) const {
    auto child = master_->derive(path);
    if (!child) return std::unexpected(SignError{Bip32{{child.error().what()}}});
    return child->to_xpub();
}

// Starts from the seed, which the master key cannot give back; this is why the phrase is kept
// beside it.
std::expected<bitcoin::MasterBlindingKey, SignError> SwSigner::slip77_master_blinding_key() const {
    return bitcoin::MasterBlindingKey::from_seed(mnemonic_.to_seed().expose());
}

std::expected<std::uint32_t, SignError> SwSigner::sign(elements::Pset& pset) const {
    const bitcoin::Fingerprint own = fingerprint();
    // Runs parallel to pset.inputs, with an empty slot for a foreign input: if only the second of
    // three is foreign, the slots are message, none, message. The second pass relies on the equal
    // indexes.
    std::vector<std::optional<InputMsg>> plans;
    {
        // Every message is computed before the PSET changes, which the context forbids.
        auto ctx = zorv_common::sighash::SighashCtx::create(
            pset, zorv_common::pset::get_genesis_hash(pset));
        if (!ctx) return sighash_failure(ctx.error());
        for (std::size_t i = 0; i < pset.inputs.size(); ++i) {
            auto plan = plan_input(i, pset.inputs[i], own, *ctx);
            if (!plan) return sighash_failure(plan.error());
            plans.push_back(*plan);
        }
    }

    std::uint32_t count = 0;
    for (std::size_t i = 0; i < pset.inputs.size(); ++i) {
        if (!plans[i]) continue;
        const InputMsg& plan = *plans[i];
        auto& input = pset.inputs[i];
        if (plan.kind == MsgKind::TaprootKeyPath) {
            // The plan carries no derivation path, so the origin is looked up again.
            const auto* origin = own_internal_key_origin(input, own);
            if (!origin) continue;
            const secp::Keypair keypair(VM_TRY(private_key(origin->source.path)));
            // The key pair is not compared with the stated internal key here; add_tap_key_sig does
            // that and returns false on a mismatch.
            if (add_tap_key_sig(input, plan.message, plan.sighash_type, keypair)) ++count;
            continue;
        }
        // An input may list several of our keys, and each adds its own signature and count. The
        // loop walks bip32_derivation while add_partial_sig changes partial_sigs, so the iteration
        // stays valid.
        for (const auto& [public_key, source] : input.bip32_derivation) {
            if (source.fingerprint != own) continue;
            const secp::SecretKey key = VM_TRY(private_key(source.path));
            // A key stated for the path that is not the one derived there is not ours to sign.
            if (!public_key.compressed || public_key.key != key.public_key()) continue;
            if (add_partial_sig(input, plan.message, plan.sighash_type, key)) ++count;
        }
    }
    // Zero is a success too, as when no input is ours or all were signed before.
    return count;
}

bool add_partial_sig(elements::PsetInput& input, const crypto::Hash32& message,
                     std::uint8_t sighash_type, const secp::SecretKey& key) {
    const bitcoin::EcdsaSig sig{secp::sign_ecdsa(key, message), sighash_type};
    const auto [entry, added] =
        input.partial_sigs.insert_or_assign(bitcoin::PublicKey{key.public_key(), true}, sig);
    // True for an insertion and false for an overwrite, so signing a one-key input twice counts 1
    // and then 0.
    return added;
}

bool add_tap_key_sig(elements::PsetInput& input, const crypto::Hash32& message,
                     std::uint8_t sighash_type, const secp::Keypair& keypair) {
    // The comparison uses the untweaked key, since the PSET states the internal key and not the
    // output key. An existing signature is kept because fresh randomness would otherwise replace
    // it with different bytes.
    if (!input.tap_internal_key || *input.tap_internal_key != keypair.x_only_public_key() ||
        input.tap_key_sig) {
        return false;
    }
    // The output key commits to the merkle root, so a signature by the untweaked key would not
    // verify against it.
    const auto tweaked = elements::taproot_tweak_keypair(keypair, input.tap_merkle_root);
    // A failed tweak is reported as false, so sign leaves the input uncounted and goes on to the
    // next.
    if (!tweaked) return false;
    const auto aux = crypto::random_value<base::ByteArray<32>>();
    // The default type is not written out: a 65-byte signature with type 0x00 is invalid.
    std::optional<std::uint8_t> type;
    // With type 0x01 the byte is set and the signature takes 65 bytes; with the default it stays
    // empty and takes 64.
    if (sighash_type != elements::sighash::kDefault) type = sighash_type;
    input.tap_key_sig =
        elements::SchnorrSig{secp::sign_schnorr(*tweaked, message.span(), aux), type};
    return true;
}

}  // namespace zorv_signer::software
