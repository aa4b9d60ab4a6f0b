#include "zorv_common/sighash.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace zorv_common::sighash {
namespace {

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

}  // namespace

std::string SighashError::what() const {
    return detail::table_text(kind, kEntries[kind.index()].text, detail::NoSpecialText{});
}

std::string SighashError::debug() const {
    return detail::debug_text(kind, kEntries[kind.index()].name, what());
}

}  // namespace zorv_common::sighash
