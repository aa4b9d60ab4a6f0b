// Output, redeem and witness scripts, taproot spends and addresses of definite descriptors.
#include <fmt/format.h>

#include <algorithm>

#include "platform/base/src/expected.h"
#include "platform/crypto/src/hash.h"
#include "platform/descriptor/src/descriptor.h"
#include "platform/descriptor/src/form_keys.h"
#include "platform/descriptor/src/script_builder.h"

namespace descriptor {
namespace detail {
namespace {

constexpr std::uint8_t kOpNumEqual = 0x9c;

// Writes both multisignature forms. For 2 of A, B, C the legacy form is 2 A B C 3 CHECKMULTISIG;
// the taproot form is A CHECKSIG B CHECKSIGADD C CHECKSIGADD 2 NUMEQUAL, where each key adds 0 or
// 1 to a running count.
std::expected<bitcoin::Script, Error> multisig(std::uint32_t threshold,
                                               const std::vector<Key>& keys, bool sorted,
                                               bool checksigadd, const KeyBytes& key_bytes) {
    std::vector<base::Bytes> bytes;
    for (const Key& key : keys) bytes.push_back(VM_TRY(key_bytes(key, checksigadd)));
    // Sorts the serialized bytes, so the order depends on the form. Keys 03aa… and 02bb… sort with
    // 02bb… first in a legacy script, but as x-only keys aa… comes first. Sorting before any push
    // is what makes the script independent of the order in the descriptor.
    if (sorted) std::sort(bytes.begin(), bytes.end());
    bitcoin::Script script;
    if (checksigadd) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            script.push_data(bytes[i]);
            // The first key has no count to add to, so CHECKSIG starts it with its own 0 or 1.
            script.push_opcode(i == 0 ? bitcoin::op::kCheckSig : bitcoin::op::kCheckSigAdd);
        }
        script.push_int(threshold);
        // NUMEQUAL asks for exactly the threshold: three valid signatures in a 2-of-3 leaf fail
        // just as one does.
        script.push_opcode(kOpNumEqual);
        return script;
    }
    script.push_int(threshold);
    for (const auto& key : bytes) script.push_data(key);
    script.push_int(static_cast<std::int64_t>(bytes.size()));
    script.push_opcode(bitcoin::op::kCheckMultiSig);
    return script;
}

std::expected<bitcoin::Script, Error> pk_script(const Key& key, bool x_only,
                                                const KeyBytes& key_bytes) {
    bitcoin::Script script;
    script.push_data(VM_TRY(key_bytes(key, x_only)));
    script.push_opcode(bitcoin::op::kCheckSig);
    return script;
}

std::expected<bitcoin::Script, Error> pkh_script(const Key& key, const KeyBytes& key_bytes) {
    // Asks for the full key, not the x-only form, as the hash must cover the serialization that
    // the spender reveals.
    return bitcoin::p2pkh_script(crypto::hash160(VM_TRY(key_bytes(key, false))));
}

std::expected<bitcoin::Script, Error> wpkh_script(const Key& key, const KeyBytes& key_bytes) {
    return bitcoin::p2wpkh_script(crypto::hash160(VM_TRY(key_bytes(key, false))));
}

// Hashes the inner script with SHA-256 into the witness program. When used inside sh(), this
// program is itself the redeem script, and the inner script remains the witness script.
std::expected<bitcoin::Script, Error> wsh_script(const Wsh& wsh, const KeyBytes& key_bytes) {
    return bitcoin::p2wsh_script(
        crypto::sha256(VM_TRY(legacy_script(wsh.script, key_bytes)).span()));
}

}  // namespace

// Errors from key derivation travel out through the script builders, so a script is never returned
// with a key left out.
KeyBytes derived_key_bytes() {
    return [](const Key& key, bool x_only) -> std::expected<base::Bytes, Error> {
        if (x_only) return VM_TRY(key.x_only_public_key()).serialize().to_vector();
        return VM_TRY(key.public_key()).serialize();
    };
}

KeyBytes placeholder_key_bytes() {
    return [](const Key& key, bool x_only) -> std::expected<base::Bytes, Error> {
        // 32 bytes for x-only, 65 for an uncompressed key, 33 otherwise. Scripts built from these
        // have the right length but pay no real key, so they are fit for measuring alone.
        return base::Bytes(x_only ? 32 : key.is_uncompressed() ? 65 : 33, 0);
    };
}

// Keys go in with their full serialization here, while leaf_script asks for x-only keys; the false
// and true arguments carry that difference.
std::expected<bitcoin::Script, Error> legacy_script(const std::variant<Pk, Pkh, Multi>& fragment,
                                                    const KeyBytes& key_bytes) {
    return std::visit(Overloaded{
                          [&](const Pk& pk) { return pk_script(pk.key, false, key_bytes); },
                          [&](const Pkh& pkh) { return pkh_script(pkh.key, key_bytes); },
                          [&](const Multi& multi) {
                              return multisig(multi.threshold, multi.keys, multi.sorted, false,
                                              key_bytes);
                          },
                      },
                      fragment);
}

std::expected<bitcoin::Script, Error> leaf_script(const TapScript& leaf,
                                                  const KeyBytes& key_bytes) {
    return std::visit(Overloaded{
                          [&](const Pk& pk) { return pk_script(pk.key, true, key_bytes); },
                          [&](const MultiA& multi) {
                              return multisig(multi.threshold, multi.keys, multi.sorted, true,
                                              key_bytes);
                          },
                      },
                      leaf);
}

// The script that the P2SH output hashes. For the two segwit forms it is the witness program; for
// the others it is the fragment's script itself.
std::expected<bitcoin::Script, Error> sh_redeem_script(const Sh& sh, const KeyBytes& key_bytes) {
    return std::visit(Overloaded{
                          [&](const Wpkh& wpkh) { return wpkh_script(wpkh.key, key_bytes); },
                          [&](const Wsh& wsh) { return wsh_script(wsh, key_bytes); },
                          [&](const Pk& pk) { return legacy_script(pk, key_bytes); },
                          [&](const Pkh& pkh) { return legacy_script(pkh, key_bytes); },
                          [&](const Multi& multi) { return legacy_script(multi, key_bytes); },
                      },
                      sh.inner);
}

}  // namespace detail

namespace {

using Kind = Error::Kind;

// Called before keys are derived, so a descriptor that still stands for many scripts gives a clear
// NotDefinite error.
std::expected<void, Error> require_definite(const Descriptor& descriptor) {
    if (descriptor.is_definite()) return {};
    return std::unexpected(Error(Kind::NotDefinite,
                                 "the descriptor has a wildcard or a multipath step; derive it "
                                 "at an index first"));
}

}  // namespace

std::expected<std::optional<TaprootSpend>, Error> Descriptor::taproot_spend() const {
    const auto* tr = std::get_if<Tr>(&form);
    // The form is tested before definiteness: a descriptor of another form gives an empty result,
    // not an error, even if it has a wildcard. redeem_script() and witness_script() follow the
    // same order.
    if (!tr) return std::nullopt;
    VM_TRY_VOID(require_definite(*this));
    const auto key_bytes = detail::derived_key_bytes();
    std::vector<TaprootLeafScript> leaves;
    // Leaves keep the order of the tree with their depths, which together fix its shape. Callers
    // also rely on positions here matching positions in tr->tree.
    for (const TapLeaf& leaf : tr->tree) {
        leaves.push_back({leaf.depth, VM_TRY(detail::leaf_script(leaf.script, key_bytes))});
    }
    return build_taproot_spend(dialect, VM_TRY(tr->internal_key.x_only_public_key()), leaves);
}

std::expected<std::optional<bitcoin::Script>, Error> Descriptor::redeem_script() const {
    const auto* sh = std::get_if<Sh>(&form);
    if (!sh) return std::nullopt;
    VM_TRY_VOID(require_definite(*this));
    return detail::sh_redeem_script(*sh, detail::derived_key_bytes());
}

std::expected<std::optional<bitcoin::Script>, Error> Descriptor::witness_script() const {
    const Wsh* wsh = std::get_if<Wsh>(&form);
    // For sh() the pointer is replaced by the inner wsh(), or by null when the inner form is
    // something else, so both wsh() and sh(wsh()) reach the same code below.
    if (const auto* sh = std::get_if<Sh>(&form)) wsh = std::get_if<Wsh>(&sh->inner);
    if (!wsh) return std::nullopt;
    VM_TRY_VOID(require_definite(*this));
    return detail::legacy_script(wsh->script, detail::derived_key_bytes());
}

std::expected<std::vector<bitcoin::Script>, Error> Descriptor::script_pubkeys() const {
    VM_TRY_VOID(require_definite(*this));
    const auto key_bytes = detail::derived_key_bytes();
    // combo() is handled here because script_pubkey() refuses it. The order is P2PK, P2PKH,
    // P2WPKH, then P2SH-P2WPKH.
    if (const auto* combo = std::get_if<Combo>(&form)) {
        const auto key = VM_TRY(combo->key.public_key());
        const auto hash = crypto::hash160(key.serialize());
        std::vector<bitcoin::Script> out;
        out.push_back(VM_TRY(detail::legacy_script(Pk{combo->key}, key_bytes)));
        out.push_back(bitcoin::p2pkh_script(hash));
        // The segwit forms need a compressed key, so an uncompressed one yields two scripts
        // instead of four.
        if (key.compressed) {
            const auto wpkh = bitcoin::p2wpkh_script(hash);
            out.push_back(wpkh);
            out.push_back(bitcoin::p2sh_script(crypto::hash160(wpkh.span())));
        }
        return out;
    }
    return std::vector<bitcoin::Script>{VM_TRY(script_pubkey())};
}

std::expected<bitcoin::Script, Error> Descriptor::script_pubkey() const {
    VM_TRY_VOID(require_definite(*this));
    const auto key_bytes = detail::derived_key_bytes();
    return std::visit(
        Overloaded{
            [&](const Pk& pk) { return detail::legacy_script(pk, key_bytes); },
            [&](const Pkh& pkh) { return detail::legacy_script(pkh, key_bytes); },
            [&](const Multi& multi) { return detail::legacy_script(multi, key_bytes); },
            [&](const Wpkh& wpkh) -> std::expected<bitcoin::Script, Error> {
                // An early return from VM_TRY leaves this lambda, not the method, so the lambda
                // spells out its return type to match the other visitors; the error then comes
                // back as the result of the visit.
                return bitcoin::p2wpkh_script(crypto::hash160(VM_TRY(key_bytes(wpkh.key, false))));
            },
            [&](const Wsh& wsh) -> std::expected<bitcoin::Script, Error> {
                const auto script = VM_TRY(detail::legacy_script(wsh.script, key_bytes));
                return bitcoin::p2wsh_script(crypto::sha256(script.span()));
            },
            [&](const Sh& sh) -> std::expected<bitcoin::Script, Error> {
                const auto redeem = VM_TRY(detail::sh_redeem_script(sh, key_bytes));
                return bitcoin::p2sh_script(crypto::hash160(redeem.span()));
            },
            [&](const Tr&) -> std::expected<bitcoin::Script, Error> {
                // The optional holds a value here, since taproot_spend() is empty just for forms
                // other than tr().
                const auto spend = VM_TRY(taproot_spend());
                return bitcoin::p2tr_script(spend->output_key);
            },
            [&](const Combo&) -> std::expected<bitcoin::Script, Error> {
                // Choosing one of the scripts silently would hide the others; callers use
                // script_pubkeys() for the full list.
                return std::unexpected(
                    Error(Kind::NotDefinite, "combo() has several output scripts"));
            },
            [&](const Raw& raw) -> std::expected<bitcoin::Script, Error> { return raw.script; },
            [&](const Addr& addr) -> std::expected<bitcoin::Script, Error> { return addr.script; },
        },
        form);
}

std::expected<bitcoin::Address, Error> Descriptor::address(bitcoin::Network network) const {
    if (dialect != Dialect::Bitcoin) {
        return std::unexpected(
            Error(Kind::NoAddress, "a Liquid descriptor has no Bitcoin address"));
    }
    // Errors from building the script, such as NotDefinite for a wildcard or for combo(), pass
    // through unchanged; NoAddress below means that the script was built but has no address.
    const auto script = VM_TRY(script_pubkey());
    auto address = bitcoin::Address::from_script(script, network);
    if (!address) {
        return std::unexpected(Error(Kind::NoAddress, "the output script has no address form"));
    }
    return *address;
}

}  // namespace descriptor
