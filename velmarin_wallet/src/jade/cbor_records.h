// The CBOR tables of the Jade's records and enumerations: one table per record, keys in member
// order. Included only by the files that write or read them.
#pragma once

#include <fmt/format.h>

#include "platform/codec/src/cbor/record.h"
#include "velmarin_wallet/src/jade/protocol.h"

namespace codec::cbor {

// An asset id travels as a CBOR byte string, not as hex text. Reading first requires a byte string
// and then the exact length of the id type, so a short or long value becomes a read error and is
// never padded or cut.
template <>
struct Codec<velmarin_wallet::jade::protocol::JadeAssetId> {
    using T = velmarin_wallet::jade::protocol::JadeAssetId;
    // The bytes are written in the order the id stores them; any reordering between this type and
    // another asset id type has to happen before this point.
    static Value write(const T& v) { return ByteString{base::Bytes(v.begin(), v.end())}; }
    static std::expected<T, ReadError> read(const Value& in) {
        auto bytes = Codec<base::Bytes>::read(in);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        auto id = T::from_span<T>(*bytes);
        // The message carries the received size, because the usual cause is a value of the wrong
        // length.
        if (!id) return std::unexpected(fmt::format("invalid asset id size: {}", bytes->size()));
        return *id;
    }
    static void debug(std::string& out, const T& v) { out += base::to_hex(v.span()); }
};

// A key fingerprint is a byte string of exactly four bytes. A three-byte one, for example, is
// refused with "invalid length 3, expected 4".
template <>
struct Codec<bitcoin::Fingerprint> {
    static Value write(const bitcoin::Fingerprint& v) {
        return ByteString{base::Bytes(v.begin(), v.end())};
    }
    static std::expected<bitcoin::Fingerprint, ReadError> read(const Value& in) {
        auto bytes = Codec<base::Bytes>::read(in);
        // A value of another CBOR type fails here, and the inner reader's error is passed on
        // unchanged.
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        auto fp = bitcoin::Fingerprint::from_span<bitcoin::Fingerprint>(*bytes);
        if (!fp)
            return std::unexpected(fmt::format("invalid length {}, expected 4", bytes->size()));
        return *fp;
    }
    static void debug(std::string& out, const bitcoin::Fingerprint& v) {
        out += base::to_hex(v.span());
    }
};

// An extended public key travels as its usual text form, unlike the two byte-string types above.
// Reading therefore has two ways to fail: the value is not text, or the text does not parse as a
// key.
template <>
struct Codec<bitcoin::Xpub> {
    static Value write(const bitcoin::Xpub& v) { return Text{v.to_string()}; }
    static std::expected<bitcoin::Xpub, ReadError> read(const Value& in) {
        auto text = Codec<std::string>::read(in);
        if (!text) return std::unexpected(std::move(text.error()));
        auto key = bitcoin::Xpub::parse(*text);
        // The parser's own explanation becomes the read error.
        if (!key) return std::unexpected(key.error().what());
        return std::move(*key);
    }
    static void debug(std::string& out, const bitcoin::Xpub& v) { out += v.to_string(); }
};

}  // namespace codec::cbor

namespace velmarin_wallet::jade::protocol {

using ::codec::cbor::field;
using ::codec::cbor::record;

// Each row ties an enumerator to the protocol's text and then to the enumerator's own name. The
// two differ: Bitcoin is "mainnet" and BitcoinRegtest is "localtest". Changing a first text
// changes what is exchanged with the device. The unnamed pointer parameter carries no value; its
// type alone selects this overload.
constexpr auto cbor_enumeration(const JadeNetwork*) {
    using E = ::codec::cbor::EnumName<JadeNetwork>;
    return ::codec::cbor::enumeration<JadeNetwork>(
        E{JadeNetwork::Bitcoin, "mainnet", "Bitcoin"},
        E{JadeNetwork::BitcoinTestnet, "testnet", "BitcoinTestnet"},
        E{JadeNetwork::BitcoinRegtest, "localtest", "BitcoinRegtest"},
        E{JadeNetwork::Liquid, "liquid", "Liquid"},
        E{JadeNetwork::LiquidTestnet, "testnet-liquid", "LiquidTestnet"},
        E{JadeNetwork::LiquidRegtest, "localtest-liquid", "LiquidRegtest"});
}
// The protocol's texts are script templates with k in place of the key, so a nested segwit script
// is "sh(wpkh(k))". They are whole strings to be matched, not expressions that get parsed.
constexpr auto cbor_enumeration(const Variant*) {
    using E = ::codec::cbor::EnumName<Variant>;
    return ::codec::cbor::enumeration<Variant>(
        E{Variant::Pkh, "pkh(k)", "Pkh"}, E{Variant::Wpkh, "wpkh(k)", "Wpkh"},
        E{Variant::ShWpkh, "sh(wpkh(k))", "ShWpkh"}, E{Variant::Tr, "tr(k)", "Tr"});
}
// These texts are lower case with underscores, unlike the upper-case ones in the tables that
// follow.
constexpr auto cbor_enumeration(const TxType*) {
    using E = ::codec::cbor::EnumName<TxType>;
    return ::codec::cbor::enumeration<TxType>(
        E{TxType::Swap, "swap", "Swap"}, E{TxType::SendPayment, "send_payment", "SendPayment"});
}
// Names which of an output's two blinding factors is meant: the one for its asset or the one for
// its value.
constexpr auto cbor_enumeration(const BlindingFactorType*) {
    using E = ::codec::cbor::EnumName<BlindingFactorType>;
    return ::codec::cbor::enumeration<BlindingFactorType>(
        E{BlindingFactorType::Asset, "ASSET", "Asset"},
        E{BlindingFactorType::Value, "VALUE", "Value"});
}
// Case matters: the device's "READY" is the protocol text, while "Ready" is the enumerator's name.
constexpr auto cbor_enumeration(const JadeState*) {
    using E = ::codec::cbor::EnumName<JadeState>;
    return ::codec::cbor::enumeration<JadeState>(
        E{JadeState::Uninit, "UNINIT", "Uninit"}, E{JadeState::Unsaved, "UNSAVED", "Unsaved"},
        E{JadeState::Locked, "LOCKED", "Locked"}, E{JadeState::Ready, "READY", "Ready"},
        E{JadeState::Temp, "TEMP", "Temp"});
}
// A set of networks, not a single one, so its texts are separate from those of JadeNetwork.
constexpr auto cbor_enumeration(const JadeNetworks*) {
    using E = ::codec::cbor::EnumName<JadeNetworks>;
    return ::codec::cbor::enumeration<JadeNetworks>(E{JadeNetworks::All, "ALL", "All"},
                                                    E{JadeNetworks::Main, "MAIN", "Main"},
                                                    E{JadeNetworks::Test, "TEST", "Test"});
}

// The multisig records are written in "register_multisig" and read back from the device.
constexpr auto cbor_record(const MultisigSigner*) {
    using T = MultisigSigner;
    // The fields follow the member order of the struct, and the key strings are part of the
    // protocol: renaming a C++ member is harmless, renaming a key is not.
    return record<T>("MultisigSigner", field("fingerprint", &T::fingerprint),
                     field("derivation", &T::derivation), field("xpub", &T::xpub),
                     field("path", &T::path));
}
constexpr auto cbor_record(const MultisigDescriptor*) {
    using T = MultisigDescriptor;
    // redact() marks the master blinding key as sensitive: whoever holds it can derive the
    // blinding keys that reveal a wallet's confidential amounts and assets. Keep the mark when
    // editing this table.
    return record<T>("MultisigDescriptor", field("variant", &T::variant),
                     field("sorted", &T::sorted), field("threshold", &T::threshold),
                     field("master_blinding_key", &T::master_blinding_key).redact(),
                     field("signers", &T::signers));
}

}  // namespace velmarin_wallet::jade::protocol
