/*
 * Tests and reduces 32-byte big-endian numbers against the secp256k1 group order. parse_scalar
 * refuses values at or above the order and reduce_scalar wraps them, but both take the test from
 * is_valid_scalar, so they agree on the boundary.
 */
#include "platform/secp/src/scalar.h"

#include <secp256k1.h>

#include <array>
#include <cstdint>

#include "platform/secp/src/context.h"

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

Scalar reduce_scalar(const base::ByteArray<32>& value) {
    static constexpr std::array<std::uint8_t, 32> kOrder = {
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
        0xff, 0xff, 0xff, 0xff, 0xfe, 0xba, 0xae, 0xdc, 0xe6, 0xaf, 0x48,
        0xa0, 0x3b, 0xbf, 0xd2, 0x5e, 0x8c, 0xd0, 0x36, 0x41, 0x41};
    Scalar out(value.bytes);
    if (is_valid_scalar(value)) return out;
    unsigned borrow = 0;
    // Subtracts the order from the lowest byte up. 0x40 - 0x41 wraps to 0xffffffff, which stores
    // 0xff and leaves bit 8 set as the next borrow. The order itself becomes zero.
    for (std::size_t i = out.size(); i-- > 0;) {
        const unsigned difference = unsigned{value[i]} - kOrder[i] - borrow;
        out[i] = static_cast<std::uint8_t>(difference);
        borrow = (difference >> 8) & 1;
    }
    return out;
}

}  // namespace secp
