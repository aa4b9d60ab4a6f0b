#include "platform/secp/scalar.h"

#include <secp256k1.h>

#include "platform/secp/context.h"

namespace secp {

bool is_valid_scalar(const base::ByteArray<32>& value) {
    // The library's own range check runs in constant time but refuses zero.
    return value.is_zero() || secp256k1_ec_seckey_verify(detail::context(), value.data()) == 1;
}

std::expected<Scalar, Error> parse_scalar(base::ByteSpan bytes) {
    auto value = Scalar::from_span<Scalar>(bytes);
    if (!value || !is_valid_scalar(*value))
        return std::unexpected(Error{Error::Kind::InvalidScalar});
    return *value;
}

}  // namespace secp
