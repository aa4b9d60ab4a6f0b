// The ids that an issuance creates: the asset's entropy, from the outpoint that the issuing
// input spends and the issuer's contract hash; the asset id and the reissuance token's id, both
// from that entropy.
#pragma once

#include <optional>

#include "platform/base/src/bytes.h"
#include "platform/elements/src/chain_ids.h"
#include "platform/elements/src/transaction.h"

namespace elements {

struct ContractHash : base::ByteArray<32> {
    using ByteArray::ByteArray;
};

struct AssetEntropy : base::ByteArray<32> {
    using ByteArray::ByteArray;
};

// The fast Merkle hash of the outpoint's double SHA-256 (txid, then the index as 4 bytes
// little-endian) and the contract hash, both in their internal byte order.
AssetEntropy asset_entropy(const OutPoint& prevout, const ContractHash& contract_hash);

// The fast Merkle hash of the entropy and 32 zero bytes.
AssetId issued_asset_id(const AssetEntropy& entropy);

// The fast Merkle hash of the entropy and the number 1 (an explicit issuance amount) or 2 (a
// confidential one) in 32 little-endian bytes: the token differs with the amount's form.
AssetId reissuance_token_id(const AssetEntropy& entropy, bool confidential_amount);

// What an input with an issuance creates or adds to. A reissuance carries the asset's entropy
// itself, and makes no token.
struct IssuedIds {
    AssetEntropy entropy;
    AssetId asset;
    std::optional<AssetId> token;  // for a new issuance
    friend bool operator==(const IssuedIds&, const IssuedIds&) = default;
};

// The ids of the input's issuance, or nothing when it has none.
std::optional<IssuedIds> issued_ids(const TxIn& input);

}  // namespace elements
