/*
 * Turns the failures of checking a returned PSET into text and reads the genesis hash a PSET
 * records. Both texts start from one table, looked up by the position of the variant held; the
 * debug text adds the variant's name to the display text.
 */
#include "zorv_common/src/pset.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace zorv_common::pset {
namespace {

// Entries must stand in the order of the variant's alternatives, since `kind.index()` picks them:
// WrongFingerprint, the seventh alternative, reads entry 6. A swapped pair would still compile and
// show the wrong message.
constexpr std::array<detail::VariantEntry, std::variant_size_v<decltype(PsetValidationError::kind)>>
    kEntries = {{
        {"PartialSigsRemoved", "input #{}: partial signatures removed or changed"},
        {"TapKeySigChanged", "input #{}: tap key signature removed or changed"},
        {"TapScriptSigsRemoved", "input #{}: tap script signatures removed or changed"},
        {"MissingKeyOrigin", "input #{}: added signature has no key origin"},
        {"MissingInternalKey", "input #{}: added taproot signature has no internal key"},
        {"MissingTapKeyOrigin", "input #{}: added taproot signature has no key origin"},
        {"WrongFingerprint", "input #{}: added signature from a different key"},
        {"DataMismatch", "PSET data differs between original and returned"},
        {"InvalidSignature", "added signature is invalid"},
        {"Sighash", ""},
    }};

}  // namespace

std::string PsetValidationError::what() const {
    // Sighash has an empty table text because its message is that of the signature-hash error it
    // wraps, which the lambda supplies.
    return detail::table_text(kind, kEntries[kind.index()].text,
                              [](const Sighash& v) { return v.error.what(); });
}

std::string PsetValidationError::debug() const {
    return detail::debug_text(kind, kEntries[kind.index()].name, what());
}

std::optional<elements::BlockHash> get_genesis_hash(const elements::Pset& pset) {
    return elements::genesis_hash(pset);
}

}  // namespace zorv_common::pset
