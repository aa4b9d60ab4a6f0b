#include "platform/secp/commitment.h"

#include "platform/secp/zkp_abi.h"

namespace secp {

std::expected<Generator, Error> blinded_generator(const base::ByteArray<32>& asset,
                                                  const Scalar32& blinder) {
    Generator out;
    if (vmzkp_generator_blinded(asset.data(), blinder.data(), out.data()) != 1) {
        return std::unexpected(Error{"invalid asset blinding factor"});
    }
    return out;
}

std::expected<ValueCommitment, Error> value_commitment(std::uint64_t value, const Scalar32& blinder,
                                                       const Generator& generator) {
    ValueCommitment out;
    if (vmzkp_value_commit(value, blinder.data(), generator.data(), out.data()) != 1) {
        return std::unexpected(Error{"invalid generator or value blinding factor"});
    }
    return out;
}

}  // namespace secp
