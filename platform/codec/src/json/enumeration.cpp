/*
 * Names each variant kind for the type error raised when a bare string names a variant that
 * carries data.
 */
#include "platform/codec/src/json/enumeration.h"

namespace codec::json::detail {

std::string_view variant_kind_text(VariantKind kind) {
    switch (kind) {
        case VariantKind::Unit:
            return "unit variant";
        case VariantKind::Newtype:
            return "newtype variant";
        case VariantKind::Tuple:
            return "tuple variant";
        case VariantKind::Struct:
            return "struct variant";
    }
    // Serves only a value outside the enumerators.
    return "unit variant";
}

}  // namespace codec::json::detail
