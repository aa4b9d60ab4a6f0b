/*
 * Blinds a PSET through the elements layer and turns that layer's results and errors into this
 * namespace's own types. blind_pset copies the result entry by entry and keeps the empty ones, so
 * positions still match the PSET's outputs, and get_blinding_nonces carries the same alignment
 * into its texts. Errors pass through from_platform, which strips the layer's prefix that
 * Error::what later puts back. The remaining functions clear explicit amounts and assets from the
 * inputs.
 */
#include "velmarin_common/src/pset_blind.h"

#include <fmt/format.h>

#include <string_view>
#include <utility>

#include "platform/base/src/hex.h"
#include "platform/elements/src/blind.h"

namespace velmarin_common::pset_blind {
namespace {

// The Liquid layer puts its own prefix before the library's text, and the input's position
// before the reason; the variants carry the bare text.
std::string without_prefix(std::string text, std::string_view prefix) {
    // Turns "invalid input: no asset_gen" into "no asset_gen", so that what() prints the prefix
    // once and not twice. A text without the prefix stays as it is.
    if (text.starts_with(prefix)) text.erase(0, prefix.size());
    return text;
}

Error from_platform(const elements::Error& error, std::size_t input_count) {
    using Kind = elements::Error::Kind;
    switch (error.kind) {
        case Kind::TooManyInputs:
            return {Error::TooManyInputs{input_count, elements::kMaxBlindingInputs}};
        case Kind::InvalidBlindingInput:
            return {Error::InvalidInput{without_prefix(error.text, "invalid input: ")}};
        case Kind::UnknownOutputValue:
            // An error that carries no index is reported as output 0, here and for the asset
            // below.
            return {Error::UnknownOutputValue{error.index.value_or(0)}};
        case Kind::UnknownOutputAsset:
            return {Error::UnknownOutputAsset{error.index.value_or(0)}};
        case Kind::NoBlindingOutput:
            return {Error::NoBlindingOutputFound{}};
        // Every kind without a case of its own ends here and keeps its text, so no failure is
        // lost.
        default:
            return {Error::BlindingError{without_prefix(error.text, "blinding error: ")}};
    }
}

}  // namespace

std::string Error::what() const {
    struct Show {
        std::string operator()(const UnknownOutputValue& e) const {
            return fmt::format("output {} value must be set", e.index);
        }
        std::string operator()(const UnknownOutputAsset& e) const {
            return fmt::format("output {} asset must be set", e.index);
        }
        std::string operator()(const NoBlindingOutputFound&) const {
            return "no blinding output found";
        }
        std::string operator()(const BlindingError& e) const {
            return fmt::format("blinding error: {}", e.message);
        }
        std::string operator()(const InvalidInput& e) const {
            return fmt::format("invalid input: {}", e.message);
        }
        std::string operator()(const TooManyInputs& e) const {
            return fmt::format("too many tx inputs: {}, must be no more than {}", e.count, e.limit);
        }
    };
    // Show has one overload for each alternative of the variant; an alternative added without one
    // does not compile.
    return std::visit(Show{}, kind);
}

std::expected<std::vector<std::optional<BlindedOutput>>, Error> blind_pset(
    elements::Pset& pset, std::span<const elements::TxOutSecrets> input_secrets) {
    // Read before the call, which changes the PSET in place. Only the TooManyInputs error uses it.
    const std::size_t input_count = pset.inputs.size();
    auto blinded = elements::blind_pset(pset, input_secrets);
    if (!blinded) return std::unexpected(from_platform(blinded.error(), input_count));
    std::vector<std::optional<BlindedOutput>> out;
    out.reserve(blinded->size());
    for (auto& entry : *blinded) {
        // The empty entry has to be kept: dropping it would shift every later output's blinders
        // and nonce to the wrong position.
        if (!entry) {
            out.emplace_back();
            continue;
        }
        out.push_back(BlindedOutput{entry->asset, entry->asset_blinder, entry->value_blinder,
                                    std::move(entry->blinding_nonce), entry->value});
    }
    return out;
}

std::vector<std::string> get_blinding_nonces(
    std::span<const std::optional<BlindedOutput>> blinded_outputs) {
    std::vector<std::string> nonces;
    nonces.reserve(blinded_outputs.size());
    for (const auto& entry : blinded_outputs) {
        // The text is the secret itself, now outside its Secret wrapper, so the rule that nonces
        // stay out of log lines has to be kept by the caller.
        nonces.push_back(entry ? base::to_hex(entry->blinding_nonce.expose().span())
                               : std::string());
    }
    return nonces;
}

void remove_explicit_values(elements::Pset& pset) {
    for (auto& input : pset.inputs) {
        input.explicit_value.reset();
        input.value_proof.reset();
        input.explicit_asset.reset();
        input.asset_proof.reset();
        // The typed fields are cleared above and the untyped entries here; leaving out either
        // would leave the values readable. The call is qualified because the argument's type would
        // otherwise bring in the elements function of the same name too and make the call
        // ambiguous.
        pset_blind::remove_raw_explicit_values(input);
    }
}

void remove_raw_explicit_values(elements::PsetInput& input) {
    elements::remove_raw_explicit_values(input);
}

}  // namespace velmarin_common::pset_blind
