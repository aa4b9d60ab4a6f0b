#include "platform/secp/src/generator.h"

#include "platform/base/src/assert.h"
#include "platform/secp/src/context.h"
#include "platform/secp/src/zkp_abi.h"

namespace secp {

std::expected<Generator, Error> Generator::parse(base::ByteSpan bytes) {
    auto held = base::ByteArray<33>::from_span(bytes);
    detail::ensure_zkp_context();
    if (!held || vmzkp_generator_valid(held->data()) != 1) {
        return std::unexpected(Error{Error::Kind::InvalidGenerator});
    }
    return Generator(*held);
}

std::expected<Generator, Error> asset_generator(const base::ByteArray<32>& asset,
                                                const Scalar& blinder) {
    if (!is_valid_scalar(blinder)) return std::unexpected(Error{Error::Kind::InvalidScalar});
    detail::ensure_zkp_context();
    base::ByteArray<33> out;
    // With a valid blinder this fails only when a hash of the asset is not a field element,
    // which no one can find.
    if (vmzkp_generator_blinded(asset.data(), blinder.data(), out.data()) != 1) {
        return std::unexpected(Error{Error::Kind::InvalidGenerator});
    }
    return Generator(out);
}

Generator unblinded_generator(const base::ByteArray<32>& asset) {
    auto generator = asset_generator(asset, Scalar{});
    VM_ASSERT(generator.has_value(), "every asset has a generator");
    return *generator;
}

}  // namespace secp
