/*
 * Encodes and decodes the asset, value and nonce fields through one pair of templates, write_field
 * and read_field, so the three differ only in their prefixes and in a small function for the
 * explicit form. The public functions supply those two things, and serialize runs the writer into
 * a fresh buffer. A commitment already contains its prefix byte, so it is written without a tag,
 * and the reader puts the prefix it consumed back as byte 0.
 */
#include "platform/elements/src/confidential.h"

#include <fmt/format.h>

#include "platform/base/src/expected.h"

namespace elements {
namespace {

constexpr std::uint8_t kNull = 0x00;
constexpr std::uint8_t kExplicit = 0x01;

Error read_error(const bitcoin::Error& error) {
    return Error(Error::Kind::InvalidTransaction, error.what());
}

// The two first bytes that mark a field's commitment form.
struct Prefixes {
    // Both bytes are accepted alike when reading; field only supplies the word for the error text.
    std::uint8_t even;
    std::uint8_t odd;
    const char* field;
};
constexpr Prefixes kAssetPrefixes{0x0a, 0x0b, "asset"};
constexpr Prefixes kValuePrefixes{0x08, 0x09, "value"};
constexpr Prefixes kNoncePrefixes{0x02, 0x03, "nonce"};

template <class Explicit, class Commitment>
void write_field(bitcoin::ByteWriter& out, const Confidential<Explicit, Commitment>& field,
                 auto write_explicit) {
    if (const auto* e = field.explicit_value()) {
        out.u8(kExplicit);
        write_explicit(*e);
    } else if (const auto* c = field.commitment()) {
        out.bytes(c->span());
    } else {
        out.u8(kNull);
    }
}

template <class Field, class Commitment>
std::expected<Field, Error> read_field(bitcoin::ByteReader& in, const Prefixes& prefixes,
                                       auto read_explicit) {
    // A copy of the reader's position, put back on every failure after the prefix, so that the
    // caller's reader is not left part-way into a field.
    const auto start = in;
    const std::uint8_t prefix = VM_TRY_MAP(in.u8(), read_error);
    if (prefix == kNull) return Field();
    if (prefix == kExplicit) {
        auto value = read_explicit(in);
        if (!value) {
            in = start;
            return std::unexpected(read_error(value.error()));
        }
        return Field(*value);
    }
    if (prefix != prefixes.even && prefix != prefixes.odd) {
        in = start;
        return std::unexpected(
            Error(Error::Kind::InvalidTransaction,
                  fmt::format("invalid confidential {} prefix 0x{:02x}", prefixes.field, prefix)));
    }
    // The prefix is the commitment's first byte and is already consumed, so 32 of the 33 bytes
    // remain to be read.
    auto rest = in.bytes(Commitment::kSize - 1);
    if (!rest) {
        in = start;
        return std::unexpected(read_error(rest.error()));
    }
    Commitment commitment;
    commitment[0] = prefix;
    std::copy(rest->begin(), rest->end(), commitment.begin() + 1);
    return Field(commitment);
}

template <class Field>
base::Bytes serialize_field(const Field& field) {
    bitcoin::ByteWriter out;
    write_confidential(out, field);
    return out.take();
}

}  // namespace

void write_confidential(bitcoin::ByteWriter& out, const ConfidentialAsset& asset) {
    write_field(out, asset, [&out](const AssetId& id) { out.bytes(id.span()); });
}

void write_confidential(bitcoin::ByteWriter& out, const ConfidentialValue& value) {
    write_field(out, value, [&out](std::uint64_t amount) {
        // Shifts of 56, 48 and so on down to 0 emit the highest byte first: an amount of 258
        // becomes six zero bytes, then 0x01 and 0x02.
        for (int shift = 56; shift >= 0; shift -= 8)
            out.u8(static_cast<std::uint8_t>(amount >> shift));
    });
}

void write_confidential(bitcoin::ByteWriter& out, const ConfidentialNonce& nonce) {
    write_field(out, nonce, [&out](const ExplicitNonce& n) { out.bytes(n.span()); });
}

base::Bytes serialize(const ConfidentialAsset& asset) {
    return serialize_field(asset);
}
base::Bytes serialize(const ConfidentialValue& value) {
    return serialize_field(value);
}
base::Bytes serialize(const ConfidentialNonce& nonce) {
    return serialize_field(nonce);
}

std::expected<ConfidentialAsset, Error> read_confidential_asset(bitcoin::ByteReader& in) {
    return read_field<ConfidentialAsset, AssetCommitment>(
        in, kAssetPrefixes, [](bitcoin::ByteReader& r) { return r.array<AssetId>(); });
}

std::expected<ConfidentialValue, Error> read_confidential_value(bitcoin::ByteReader& in) {
    return read_field<ConfidentialValue, ValueCommitment>(
        in, kValuePrefixes,
        [](bitcoin::ByteReader& r) -> std::expected<std::uint64_t, bitcoin::Error> {
            const base::ByteSpan bytes = VM_TRY(r.bytes(8));
            std::uint64_t amount = 0;
            // Each step moves the earlier bytes up by eight bits: six zeros, 0x01 and 0x02 give 1,
            // then 1 * 256 + 2 = 258.
            for (std::uint8_t b : bytes) amount = (amount << 8) | b;
            return amount;
        });
}

std::expected<ConfidentialNonce, Error> read_confidential_nonce(bitcoin::ByteReader& in) {
    return read_field<ConfidentialNonce, NonceCommitment>(
        in, kNoncePrefixes, [](bitcoin::ByteReader& r) { return r.array<ExplicitNonce>(); });
}

}  // namespace elements
