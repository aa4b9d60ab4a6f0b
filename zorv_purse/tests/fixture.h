// Small transactions, headers and secrets built field by field, for the tests of the update
// blob, the cache and the stored updates.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/elements/src/block_header.h"
#include "platform/elements/src/transaction.h"
#include "platform/elements/src/unblind.h"
#include "testing/support/vector_loader/src/vector_loader.h"

namespace fixture {

using elements::OutPoint;
using elements::Txid;

template <class T>
T filled(std::uint8_t start) {
    T out;
    for (std::size_t i = 0; i < T::kSize; ++i) out[i] = static_cast<std::uint8_t>(start + i);
    return out;
}

// A P2WPKH script whose program is 20 bytes of `n`.
inline bitcoin::Script script(std::uint8_t n) {
    base::Bytes bytes = {0x00, 0x14};
    bytes.resize(22, n);
    return bitcoin::Script(bytes);
}

// A transaction spending `spends` and paying explicit outputs to `pays`; `tag` makes its id
// distinct from others of the same shape.
inline elements::Transaction tx(std::vector<OutPoint> spends, std::vector<bitcoin::Script> pays,
                                std::uint32_t tag) {
    elements::Transaction tx;
    tx.lock_time = tag;
    for (const auto& outpoint : spends) {
        elements::TxIn in;
        in.prevout = outpoint;
        tx.inputs.push_back(in);
    }
    for (const auto& script : pays) {
        elements::TxOut out;
        out.asset = filled<elements::AssetId>(0x6d);
        out.value = std::uint64_t{1000 + tag};
        out.script_pubkey = script;
        tx.outputs.push_back(out);
    }
    return tx;
}

inline elements::TxOutSecrets secrets(std::uint8_t n) {
    elements::TxOutSecrets s;
    s.asset = filled<elements::AssetId>(n);
    s.asset_blinder = filled<secp::Scalar>(n + 1);
    s.value = 100'000u * n;
    s.value_blinder = filled<secp::Scalar>(n + 2);
    return s;
}

// A dynamic-federation header at `height`, with compact current parameters and a witness.
inline elements::BlockHeader header(std::uint32_t height, std::uint32_t time) {
    elements::BlockHeader header;
    header.version = 0x20000000;
    header.prev_block_hash = filled<elements::BlockHash>(static_cast<std::uint8_t>(height));
    header.merkle_root = filled<base::ByteArray<32>>(0x21);
    header.time = time;
    header.height = height;
    elements::CompactParams current;
    current.signblock_script = script(0x51);
    current.signblock_witness_limit = 1416;
    current.elided_root = filled<base::ByteArray<32>>(0x77);
    header.extension =
        elements::DynafedExtension{current, elements::NullParams{}, {base::Bytes(71, 0x30)}};
    return header;
}

// A confidential transaction of the published unblinding cases, with its own output's secrets.
struct Published {
    Txid txid;
    elements::Transaction tx;
    std::uint32_t vout = 0;
    elements::TxOutSecrets secrets;
};

inline Published published(std::size_t index) {
    static const auto vectors = vector_loader::load("liquid-generated/unblind.json");
    const auto& c = vectors["cases"][index];
    Published out;
    out.tx = *elements::parse_transaction(vector_loader::hex(c["tx_hex"]));
    out.txid = *Txid::parse(c["txid"].get<std::string>());
    out.vout = c["vout"].get<std::uint32_t>();
    const auto& expected = c["expected"];
    out.secrets.asset = vector_loader::fixed<elements::AssetId>(expected["asset_id_raw"]);
    out.secrets.asset_blinder = vector_loader::fixed<secp::Scalar>(expected["asset_blinder_raw"]);
    out.secrets.value = std::stoull(expected["value"].get<std::string>());
    out.secrets.value_blinder = vector_loader::fixed<secp::Scalar>(expected["value_blinder_raw"]);
    return out;
}

}  // namespace fixture
