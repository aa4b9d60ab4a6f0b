// The largest satisfaction of each descriptor form, in weight units.
#include <fmt/format.h>

#include <algorithm>

#include "platform/base/src/expected.h"
#include "platform/codec/src/compact_size.h"
#include "platform/descriptor/src/descriptor.h"
#include "platform/descriptor/src/form_keys.h"
#include "platform/descriptor/src/script_builder.h"

namespace descriptor {
namespace {

using Kind = Error::Kind;

// A pushed ECDSA signature: a length byte, at most 72 bytes of DER with the sighash type.
constexpr std::size_t kEcdsaSignaturePush = 1 + 72;
// A Schnorr signature witness item: a length byte and 64 bytes with an explicit sighash type.
constexpr std::size_t kSchnorrSignatureItem = 1 + 65;
// The empty item that CHECKMULTISIG consumes, and an absent multi_a signature.
constexpr std::size_t kEmptyItem = 1;
constexpr std::size_t kWitnessScaleFactor = 4;

// A push of `size` bytes in a script sig.
std::size_t push_size(std::size_t size) {
    if (size <= 75) return 1 + size;
    if (size <= 0xff) return 2 + size;
    if (size <= 0xffff) return 3 + size;
    return 5 + size;
}

// A witness item of `size` bytes with its length prefix.
std::size_t item_size(std::size_t size) {
    return codec::compact_size_length(size) + size;
}

// The weight of a script sig of `size` bytes, with the growth of its length prefix over the
// empty script sig that an unsigned input already has.
std::size_t script_sig_weight(std::size_t size) {
    return kWitnessScaleFactor * (size + codec::compact_size_length(size) - 1);
}

std::size_t key_push(const Key& key) {
    return key.is_uncompressed() ? 66 : 34;
}

// The script sig items (or witness items, the same bytes) that satisfy P2PK, P2PKH and
// multisig scripts, before the script itself.
std::size_t legacy_satisfaction(const std::variant<Pk, Pkh, Multi>& fragment) {
    return std::visit(
        Overloaded{
            [](const Pk&) { return kEcdsaSignaturePush; },
            [](const Pkh& pkh) { return kEcdsaSignaturePush + key_push(pkh.key); },
            [](const Multi& multi) { return kEmptyItem + multi.threshold * kEcdsaSignaturePush; },
        },
        fragment);
}

std::expected<std::size_t, Error> wsh_witness(const Wsh& wsh) {
    const auto script = VM_TRY(detail::legacy_script(wsh.script, detail::placeholder_key_bytes()));
    return legacy_satisfaction(wsh.script) + item_size(script.size());
}

// The witness of the costliest spend: the key path, or a leaf with its script and control block.
std::expected<std::size_t, Error> tr_witness(const Tr& tr) {
    std::size_t most = kSchnorrSignatureItem;
    for (const TapLeaf& leaf : tr.tree) {
        const auto script =
            VM_TRY(detail::leaf_script(leaf.script, detail::placeholder_key_bytes()));
        const std::size_t signatures =
            std::visit(Overloaded{
                           [](const Pk&) { return kSchnorrSignatureItem; },
                           [](const MultiA& multi) {
                               return multi.threshold * kSchnorrSignatureItem +
                                      (multi.keys.size() - multi.threshold) * kEmptyItem;
                           },
                       },
                       leaf.script);
        const std::size_t control_block = 33 + 32 * std::size_t{leaf.depth};
        most = std::max(most, signatures + item_size(script.size()) + item_size(control_block));
    }
    return most;
}

std::expected<std::size_t, Error> sh_weight(const Sh& sh) {
    const auto redeem = VM_TRY(detail::sh_redeem_script(sh, detail::placeholder_key_bytes()));
    const std::size_t redeem_push = push_size(redeem.size());
    return std::visit(Overloaded{
                          [&](const Wpkh& wpkh) -> std::expected<std::size_t, Error> {
                              return script_sig_weight(redeem_push) + kEcdsaSignaturePush +
                                     key_push(wpkh.key);
                          },
                          [&](const Wsh& wsh) -> std::expected<std::size_t, Error> {
                              return script_sig_weight(redeem_push) + VM_TRY(wsh_witness(wsh));
                          },
                          [&](const auto& legacy) -> std::expected<std::size_t, Error> {
                              return script_sig_weight(legacy_satisfaction(legacy) + redeem_push);
                          },
                      },
                      sh.inner);
}

}  // namespace

std::expected<std::size_t, Error> Descriptor::max_satisfaction_weight() const {
    return std::visit(
        Overloaded{
            [](const Pk& pk) -> std::expected<std::size_t, Error> {
                return script_sig_weight(legacy_satisfaction(pk));
            },
            [](const Pkh& pkh) -> std::expected<std::size_t, Error> {
                return script_sig_weight(legacy_satisfaction(pkh));
            },
            [](const Multi& multi) -> std::expected<std::size_t, Error> {
                return script_sig_weight(legacy_satisfaction(multi));
            },
            [](const Wpkh& wpkh) -> std::expected<std::size_t, Error> {
                return kEcdsaSignaturePush + key_push(wpkh.key);
            },
            [](const Wsh& wsh) { return wsh_witness(wsh); },
            [](const Sh& sh) { return sh_weight(sh); },
            [](const Tr& tr) { return tr_witness(tr); },
            [](const auto&) -> std::expected<std::size_t, Error> {
                return std::unexpected(
                    Error(Kind::NoWeight, "combo(), raw() and addr() have no known satisfaction"));
            },
        },
        form);
}

}  // namespace descriptor
