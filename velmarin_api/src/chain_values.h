// The Bitcoin and Liquid values that the server's messages carry, with their JSON forms: asset ids
// and transaction ids, blinding factors, scripts and Liquid addresses. Every message family uses
// these forms, so they are declared once here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/src/assert.h"
#include "platform/base/src/bytes.h"
#include "platform/base/src/hex.h"
#include "platform/bitcoin/src/script.h"
#include "platform/bitcoin/src/transaction.h"
#include "platform/codec/src/json/dispatch.h"
#include "platform/elements/src/address.h"
#include "platform/elements/src/chain_ids.h"
#include "platform/secp/src/keys.h"
#include "platform/secp/src/range_proof.h"
#include "platform/secp/src/scalar.h"
#include "velmarin_api/src/hash_n.h"

namespace velmarin_api {

using AssetId = elements::AssetId;

// A transaction id of either chain, held in its internal byte order.
using Txid = bitcoin::Txid;

// The blinding factor of an output's asset commitment.
struct AssetBlindingFactor : base::ByteArray<32> {
    using ByteArray::ByteArray;
};

// The blinding factor of an output's value commitment.
struct ValueBlindingFactor : base::ByteArray<32> {
    using ByteArray::ByteArray;
};

using Script = bitcoin::Script;

// A Liquid address of any of the three networks, as a message carries it. The empty value exists
// only as what a reader fills; every value read holds an address.
class LiquidAddress {
public:
    LiquidAddress() = default;
    explicit LiquidAddress(elements::Address address) : address_(std::move(address)) {}

    const elements::Address& address() const {
        VM_ASSERT(address_.has_value(), "must hold an address");
        return *address_;
    }
    // The address's text; segwit forms in lower case.
    std::string to_string() const { return address_ ? address_->to_string() : std::string(); }

    friend bool operator==(const LiquidAddress&, const LiquidAddress&) = default;

private:
    std::optional<elements::Address> address_;
};

namespace detail {

// Ids and blinding factors travel as 64 lower-case hexadecimal digits, the bytes from the last
// to the first (the order in which Bitcoin software shows them); either case is read. They show
// as those digits in debug texts.
template <class T>
struct DisplayHexCodec {
    static bool read(codec::json::Reader& r, T& value) {
        std::string_view text;
        if (!r.read_string_view(text, "an ASCII hex string")) return false;
        auto decoded = decode_reversed_hex(text, value.bytes);
        return decoded || r.fail_value(decoded.error().what());
    }
    static void write(codec::json::Writer& w, const T& value) {
        w.string(base::to_hex_reversed(value.span()));
    }
    static void debug(codec::json::DebugWriter& d, const T& value) {
        d.text(base::to_hex_reversed(value.span()));
    }
};

bool read_script(codec::json::Reader& r, Script& script);
bool read_address(codec::json::Reader& r, LiquidAddress& address);

}  // namespace detail
}  // namespace velmarin_api

namespace codec::json {

template <>
struct Codec<elements::AssetId> : velmarin_api::detail::DisplayHexCodec<elements::AssetId> {};
template <>
struct Codec<bitcoin::Txid> : velmarin_api::detail::DisplayHexCodec<bitcoin::Txid> {};
template <>
struct Codec<velmarin_api::AssetBlindingFactor>
    : velmarin_api::detail::DisplayHexCodec<velmarin_api::AssetBlindingFactor> {};
template <>
struct Codec<velmarin_api::ValueBlindingFactor>
    : velmarin_api::detail::DisplayHexCodec<velmarin_api::ValueBlindingFactor> {};

// A string of the script's bytes as lower-case hexadecimal digits.
template <>
struct Codec<bitcoin::Script> {
    static bool read(Reader& r, bitcoin::Script& script) {
        return velmarin_api::detail::read_script(r, script);
    }
    static void write(Writer& w, const bitcoin::Script& script) {
        w.string(base::to_hex(script.bytes));
    }
    static void debug(DebugWriter& d, const bitcoin::Script& script) {
        d.text(base::to_hex(script.bytes));
    }
};

// Written only (requests carry them), as lower-case hexadecimal digits: a public key as its
// 33-byte compressed form, a blinding tweak as its 32 bytes in order, a range proof as its
// serialization.
template <>
struct Codec<secp::PublicKey> {
    static void write(Writer& w, const secp::PublicKey& key) {
        w.string(base::to_hex(key.serialize().span()));
    }
};
template <>
struct Codec<secp::Scalar> {
    static void write(Writer& w, const secp::Scalar& scalar) {
        w.string(base::to_hex(scalar.span()));
    }
};
template <>
struct Codec<secp::RangeProof> {
    static void write(Writer& w, const secp::RangeProof& proof) {
        w.string(base::to_hex(proof.serialize()));
    }
};

// The address's text; reading fails with the address parser's error on anything else.
template <>
struct Codec<velmarin_api::LiquidAddress> {
    static bool read(Reader& r, velmarin_api::LiquidAddress& address) {
        return velmarin_api::detail::read_address(r, address);
    }
    static void write(Writer& w, const velmarin_api::LiquidAddress& address) {
        w.string(address.to_string());
    }
    static void debug(DebugWriter& d, const velmarin_api::LiquidAddress& address) {
        d.quoted(address.to_string());
    }
};

}  // namespace codec::json
