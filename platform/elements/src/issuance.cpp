/*
 * Derives an issuance's ids as a chain of fast Merkle hashes: the spent outpoint and the contract
 * hash give the entropy, and the entropy with differing right-hand children gives the asset and
 * the token. issued_ids runs the chain for one input and skips its first step for a reissuance.
 */
#include "platform/elements/src/issuance.h"

#include "platform/bitcoin/src/byte_stream.h"
#include "platform/crypto/src/hash.h"
#include "platform/elements/src/fast_merkle.h"

namespace elements {

AssetEntropy asset_entropy(const OutPoint& prevout, const ContractHash& contract_hash) {
    bitcoin::ByteWriter outpoint;
    bitcoin::write_outpoint(outpoint, prevout);
    const base::ByteArray<32> leaf(crypto::sha256d(outpoint.data()).bytes);
    return AssetEntropy(fast_merkle_hash(leaf, contract_hash).bytes);
}

AssetId issued_asset_id(const AssetEntropy& entropy) {
    return AssetId(fast_merkle_hash(entropy, base::ByteArray<32>()).bytes);
}

AssetId reissuance_token_id(const AssetEntropy& entropy, bool confidential_amount) {
    base::ByteArray<32> kind;
    kind[0] = confidential_amount ? 2 : 1;
    return AssetId(fast_merkle_hash(entropy, kind).bytes);
}

std::optional<IssuedIds> issued_ids(const TxIn& input) {
    if (!input.issuance) return std::nullopt;
    const AssetIssuance& issuance = *input.issuance;
    IssuedIds ids;
    if (issuance.is_reissuance()) {
        // The same transaction field is the finished entropy here, but the contract hash in the
        // branch below.
        ids.entropy = AssetEntropy(issuance.entropy.bytes);
    } else {
        ids.entropy = asset_entropy(input.prevout, ContractHash(issuance.entropy.bytes));
        ids.token = reissuance_token_id(ids.entropy, issuance.amount.is_confidential());
    }
    ids.asset = issued_asset_id(ids.entropy);
    return ids;
}

}  // namespace elements
