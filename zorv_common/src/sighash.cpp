/*
 * Computes the messages that PSET inputs are signed over, for ECDSA and for taproot. Creating a
 * context extracts the unsigned transaction once; the message methods then share its cache. Each
 * method checks the input before calling the platform's digest function, so a caller learns which
 * input is at fault and why. An input suits only one of the two methods, as its spent output's
 * script decides.
 */
#include "zorv_common/src/sighash.h"

#include <fmt/format.h>

#include <array>
#include <string_view>
#include <vector>

#include "platform/elements/src/pset_sighash.h"
#include "zorv_common/src/input.h"

namespace zorv_common::sighash {
namespace {

// Looked up by `kind.index()`, so the order must follow the variant's alternatives. Computation
// and Psbt carry their own text, hence the empty strings.
constexpr std::array<detail::VariantEntry, std::variant_size_v<decltype(SighashError::kind)>>
    kEntries = {{
        {"TxExtraction", "transaction extraction from PSET failed"},
        {"IndexOutOfBounds", "input #{} does not exist"},
        {"MissingSpentOutput", "input #{}: the PSET does not carry the spent output"},
        {"NotTaproot", "input #{}: expected a taproot input"},
        {"UnexpectedTaproot", "input #{}: expected a non-taproot input"},
        {"InvalidSighashType", "input #{}: the declared sighash type is not valid for this input"},
        {"MissingGenesisHash",
         "taproot input requires the ELIP-101 genesis hash, absent from the PSET"},
        {"Computation", ""},
        {"Psbt", ""},
    }};

template <class T>
std::unexpected<SighashError> fail(T kind) {
    return std::unexpected(SighashError{std::move(kind)});
}

}  // namespace

std::string SighashError::what() const {
    return detail::table_text(kind, kEntries[kind.index()].text, detail::NoSpecialText{});
}

std::string SighashError::debug() const {
    return detail::debug_text(kind, kEntries[kind.index()].name, what());
}

std::optional<std::uint8_t> ecdsa_sighash_type(const elements::PsetInput& input) {
    const std::uint32_t type = input.sighash_type.value_or(elements::sighash::kAll);
    // The full 32-bit value is checked before it is narrowed: a declared 0x101 would otherwise be
    // cut to 0x01 and pass for All.
    if (!elements::is_standard_ecdsa_sighash_type(type)) return std::nullopt;
    return static_cast<std::uint8_t>(type);
}

std::optional<std::uint8_t> schnorr_sighash_type(const elements::PsetInput& input) {
    const std::uint32_t type = input.sighash_type.value_or(elements::sighash::kDefault);
    if (!elements::is_valid_taproot_sighash_type(type)) return std::nullopt;
    return static_cast<std::uint8_t>(type);
}

std::expected<SighashCtx, SighashError> SighashCtx::create(
    const elements::Pset& pset, std::optional<elements::BlockHash> genesis_hash) {
    auto tx = elements::unsigned_transaction(pset);
    if (!tx) return fail(TxExtraction{});
    return SighashCtx(pset, std::make_unique<const elements::Transaction>(std::move(*tx)),
                      genesis_hash);
}

std::expected<crypto::Hash32, SighashError> SighashCtx::ecdsa_msg(std::size_t index) const {
    // Comes first because the next line indexes the vector with it.
    if (index >= pset_->inputs.size()) return fail(IndexOutOfBounds{{index}});
    const auto out = input::spent_output(pset_->inputs[index]);
    if (!out) return fail(MissingSpentOutput{{index}});
    // Taproot outputs are signed with Schnorr signatures over a different digest, so they are
    // turned away here and belong to `taproot_msg`.
    if (input::is_taproot_script(out->script_pubkey)) return fail(UnexpectedTaproot{{index}});
    auto message = elements::ecdsa_message(*pset_, cache_, index);
    if (!message) return fail(Psbt{{message.error().what()}});
    return message->digest;
}

std::expected<crypto::Hash32, SighashError> SighashCtx::taproot_msg(
    std::size_t index, const std::optional<elements::TapLeafHash>& leaf) const {
    if (index >= pset_->inputs.size()) return fail(IndexOutOfBounds{{index}});
    const auto& input = pset_->inputs[index];
    // The local `input` does not hide the namespace here: a name before "::" is looked up among
    // namespaces and types only.
    if (!input::is_taproot_input(input)) return fail(NotTaproot{{index}});
    // Only validity is tested and the value is dropped; the digest call below receives the PSET
    // itself.
    if (!schnorr_sighash_type(input)) return fail(InvalidSighashType{{index}});
    // Must precede the digest call, which dereferences the optional.
    if (!genesis_hash_) return fail(MissingGenesisHash{});
    // Every input needs its spent output, not just the one being signed, because a taproot digest
    // can commit to the outputs spent by the whole transaction. The error names the input that
    // lacks it: signing input 0 while input 2 has none reports input #2.
    for (std::size_t i = 0; i < pset_->inputs.size(); ++i) {
        if (!input::spent_output(pset_->inputs[i])) return fail(MissingSpentOutput{{i}});
    }
    auto message = elements::taproot_message(*pset_, cache_, index, *genesis_hash_, leaf);
    if (!message) return fail(Computation{{message.error().what()}});
    return *message;
}

}  // namespace zorv_common::sighash
