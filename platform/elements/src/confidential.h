// The three confidential fields of a Liquid output (and of an issuance's amounts): each is
// null, explicit, or a 33-byte commitment that hides the explicit value.
#pragma once

#include <cstdint>
#include <expected>
#include <variant>

#include "platform/base/src/bytes.h"
#include "platform/bitcoin/src/byte_stream.h"
#include "platform/elements/src/chain_ids.h"
#include "platform/elements/src/error.h"

namespace elements {

// The commitments as a transaction carries them. Decoding checks the first byte only; whether
// the rest is a point of the curve shows when the curve layer parses them (secp::Generator,
// secp::ValueCommitment, secp::PublicKey), as consensus does.
struct AssetCommitment : base::ByteArray<33> {  // first byte 0x0a or 0x0b
    using ByteArray::ByteArray;
};
struct ValueCommitment : base::ByteArray<33> {  // first byte 0x08 or 0x09
    using ByteArray::ByteArray;
};
// The sender's ephemeral public key, compressed (first byte 0x02 or 0x03), with which the
// receiver's blinding key opens the output.
struct NonceCommitment : base::ByteArray<33> {
    using ByteArray::ByteArray;
};
struct ExplicitNonce : base::ByteArray<32> {
    using ByteArray::ByteArray;
};

template <class Explicit, class Commitment>
struct Confidential {
    std::variant<std::monostate, Explicit, Commitment> value;

    Confidential() = default;
    Confidential(const Explicit& e) : value(e) {}
    Confidential(const Commitment& c) : value(c) {}

    bool is_null() const { return value.index() == 0; }
    bool is_explicit() const { return value.index() == 1; }
    bool is_confidential() const { return value.index() == 2; }
    // The explicit value or the commitment, when the field holds one.
    const Explicit* explicit_value() const { return std::get_if<1>(&value); }
    const Commitment* commitment() const { return std::get_if<2>(&value); }

    friend bool operator==(const Confidential&, const Confidential&) = default;
};

using ConfidentialAsset = Confidential<AssetId, AssetCommitment>;
// An explicit amount is written big-endian, unlike every other integer of a transaction.
using ConfidentialValue = Confidential<std::uint64_t, ValueCommitment>;
using ConfidentialNonce = Confidential<ExplicitNonce, NonceCommitment>;

// Each field is written as one byte 0x00 when null, 0x01 and the explicit value, or the
// commitment with its own first byte.
void write_confidential(bitcoin::ByteWriter& out, const ConfidentialAsset& asset);
void write_confidential(bitcoin::ByteWriter& out, const ConfidentialValue& value);
void write_confidential(bitcoin::ByteWriter& out, const ConfidentialNonce& nonce);

// The serialised field: 1, 9 (explicit value) or 33 bytes. Signature hashes take it as it is.
base::Bytes serialize(const ConfidentialAsset& asset);
base::Bytes serialize(const ConfidentialValue& value);
base::Bytes serialize(const ConfidentialNonce& nonce);

// Read one field from the front of `in`. A first byte that is none of the field's forms, or
// bytes that end inside it, fail with InvalidTransaction.
std::expected<ConfidentialAsset, Error> read_confidential_asset(bitcoin::ByteReader& in);
std::expected<ConfidentialValue, Error> read_confidential_value(bitcoin::ByteReader& in);
std::expected<ConfidentialNonce, Error> read_confidential_nonce(bitcoin::ByteReader& in);

}  // namespace elements
