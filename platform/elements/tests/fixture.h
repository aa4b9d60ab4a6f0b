// Transactions and block headers built field by field, for the shapes that no published data
// holds: issuance, reissuance, peg-in and coinbase inputs, and headers of both forms.
#pragma once

#include <cstdint>

#include "platform/elements/src/block_header.h"
#include "platform/elements/src/transaction.h"

namespace fixture {

// `n` bytes counting up from `start`.
inline base::Bytes counting(std::size_t n, std::uint8_t start) {
    base::Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(start + i);
    return out;
}

template <class T>
T filled(std::uint8_t start) {
    T out;
    const base::Bytes bytes = counting(T::kSize, start);
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

// A commitment with the given first byte; decoding looks at nothing else.
template <class T>
T commitment(std::uint8_t prefix, std::uint8_t start) {
    T out = filled<T>(start);
    out[0] = prefix;
    return out;
}

// Three inputs (a new issuance with a blinded amount, a peg-in, a reissuance) and three outputs
// (blinded, explicit, fee), each with witness data.
inline elements::Transaction issuing_transaction() {
    using namespace elements;
    Transaction tx;
    tx.version = 2;
    tx.lock_time = 0x01020304;

    TxIn issuing;
    issuing.prevout = {filled<Txid>(0x10), 7};
    issuing.script_sig = Script(counting(3, 0x40));
    issuing.sequence = 0xfffffffd;
    AssetIssuance issuance;
    issuance.entropy = filled<base::ByteArray<32>>(0x20);
    issuance.amount = commitment<ValueCommitment>(0x09, 0x30);
    issuance.inflation_keys = std::uint64_t{100};
    issuing.issuance = issuance;
    issuing.witness.issuance_amount_range_proof = counting(40, 0x50);
    issuing.witness.script_witness = {counting(71, 0x60), counting(33, 0x70)};
    tx.inputs.push_back(issuing);

    TxIn pegin;
    pegin.prevout = {filled<Txid>(0x11), 9};
    pegin.is_pegin = true;
    pegin.witness.pegin_witness = {counting(8, 1),  counting(32, 2),  counting(32, 3),
                                   counting(22, 4), counting(120, 5), counting(200, 6)};
    tx.inputs.push_back(pegin);

    TxIn reissuing;
    reissuing.prevout = {filled<Txid>(0x12), kOutPointIndexMask};
    AssetIssuance reissuance;
    reissuance.blinding_nonce = filled<base::ByteArray<32>>(0x80);
    reissuance.entropy = filled<base::ByteArray<32>>(0x90);
    reissuance.amount = std::uint64_t{5'000};
    reissuing.issuance = reissuance;
    tx.inputs.push_back(reissuing);

    TxOut blinded;
    blinded.asset = commitment<AssetCommitment>(0x0b, 0xa0);
    blinded.value = commitment<ValueCommitment>(0x08, 0xb0);
    blinded.nonce = commitment<NonceCommitment>(0x02, 0xc0);
    blinded.script_pubkey = Script(counting(22, 0));
    blinded.witness.surjection_proof = counting(67, 0xd0);
    blinded.witness.range_proof = counting(300, 0xe0);
    tx.outputs.push_back(blinded);

    TxOut plain;
    plain.asset = filled<AssetId>(0xf0);
    plain.value = std::uint64_t{0x0102030405060708};
    plain.nonce = filled<ExplicitNonce>(0x33);
    plain.script_pubkey = Script(counting(25, 0x44));
    tx.outputs.push_back(plain);

    TxOut fee;
    fee.asset = filled<AssetId>(0xf0);
    fee.value = std::uint64_t{250};
    tx.outputs.push_back(fee);
    return tx;
}

// One input and one explicit output, with no witness: 4 + 1 + 1 + 41 + 1 bytes come before the
// output's asset.
inline elements::Transaction explicit_transaction() {
    using namespace elements;
    Transaction tx;
    TxIn in;
    in.prevout = {filled<Txid>(0x10), 1};
    tx.inputs.push_back(in);
    TxOut out;
    out.asset = filled<AssetId>(0xf0);
    out.value = std::uint64_t{1'000};
    out.script_pubkey = Script(counting(22, 0));
    tx.outputs.push_back(out);
    return tx;
}
inline constexpr std::size_t kExplicitAssetOffset = 4 + 1 + 1 + 41 + 1;

}  // namespace fixture

namespace fixture {

// A legacy header signed by a 1-of-1 challenge.
inline elements::BlockHeader legacy_header() {
    elements::BlockHeader header;
    header.version = 0x20000000;
    header.prev_block_hash = filled<elements::BlockHash>(0x01);
    header.merkle_root = filled<base::ByteArray<32>>(0x21);
    header.time = 1'700'000'000;
    header.height = 2'345'678;
    header.extension = elements::LegacyProof{bitcoin::Script(counting(37, 0x41)),
                                             bitcoin::Script(counting(74, 0x61))};
    return header;
}

// A dynamic-federation header with full current parameters, compact proposed ones and a
// witness.
inline elements::BlockHeader dynafed_header() {
    elements::BlockHeader header = legacy_header();
    elements::FullParams current;
    current.signblock_script = bitcoin::Script(counting(34, 0x11));
    current.signblock_witness_limit = 1416;
    current.fedpeg_program = bitcoin::Script(counting(34, 0x22));
    current.fedpeg_script = bitcoin::Script(counting(90, 0x33));
    current.extension_space = {counting(33, 0x44), counting(33, 0x55)};
    elements::CompactParams proposed;
    proposed.signblock_script = bitcoin::Script(counting(34, 0x66));
    proposed.signblock_witness_limit = 1000;
    proposed.elided_root = filled<base::ByteArray<32>>(0x77);
    header.extension = elements::DynafedExtension{
        current, proposed, {base::Bytes{}, counting(71, 0x88), counting(72, 0x99)}};
    return header;
}

}  // namespace fixture
