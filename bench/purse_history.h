// A long wallet history made up for the benchmarks of the Liquid wallet and of its account
// manager: transactions with outputs as large as real confidential ones, and the scan updates
// that bring them, as a merge threshold of 20 leaves them stored.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "bench/support.h"
#include "zorv_common/src/file_store.h"
#include "zorv_purse/src/cache.h"
#include "zorv_purse/src/purse.h"
#include "zorv_purse/src/purse_builder.h"

namespace purse_history {

using bench::Clock;
using bench::ms_since;
using zorv_purse::descriptor::Chain;
using zorv_purse::purse::Purse;
using zorv_purse::update::Update;

inline const char* const kDescriptor =
    "ct(slip77(b2396b3ee20509cdb64fe24180a14a72dbd671728eaa49bac69d2bdecb5f5a04),elwpkh([73c5da0a/"
    "84h/1776h/0h]xpub661MyMwAqRbcFkPHucMnrGNzDwb6teAX1RbKQmqtEF8kK3Z7LZ59qafCjB9eCRLiTVG3uxBxgKvR"
    "gbubRhqSKXnGGb1aoaqLrpMBDrVxga8/<0;1>/*))";

// Sizes of a Liquid output's proofs with the usual 52-bit range proofs; the wallet never checks
// them, but it stores, reads and decodes them with every transaction.
constexpr std::size_t kRangeProofSize = 4174;
constexpr std::size_t kSurjectionProofSize = 67;
// Scans that each brought one transaction and are still stored one by one: with a merge
// threshold of 20, the store holds one merged update and at most 19 others.
constexpr std::uint32_t kTailUpdates = 19;

template <class T>
inline T filled(std::uint32_t seed) {
    T out;
    for (std::size_t i = 0; i < T::kSize; ++i) {
        out[i] = static_cast<std::uint8_t>((seed >> (8 * (i % 4))) + i * 7);
    }
    return out;
}

inline elements::TxOut confidential_output(const bitcoin::Script& script, std::uint32_t seed) {
    elements::TxOut out;
    auto asset = filled<elements::AssetCommitment>(seed);
    asset[0] = 0x0a;
    auto value = filled<elements::ValueCommitment>(seed + 1);
    value[0] = 0x08;
    auto nonce = filled<elements::NonceCommitment>(seed + 2);
    nonce[0] = 0x02;
    out.asset = asset;
    out.value = value;
    out.nonce = nonce;
    out.script_pubkey = script;
    out.witness.range_proof.assign(kRangeProofSize, static_cast<std::uint8_t>(seed));
    out.witness.surjection_proof.assign(kSurjectionProofSize, static_cast<std::uint8_t>(seed));
    return out;
}

struct History {
    std::vector<zorv_purse::update::DerivedScript> scripts;
    std::vector<std::pair<elements::Txid, elements::Transaction>> txs;
    std::vector<std::vector<std::pair<elements::OutPoint, elements::TxOutSecrets>>> secrets;
};

// `count` transactions, each paying a receive and a change address of the wallet and someone
// else; every other one spends the previous one's change. One in ten moves another asset.
inline History make_history(const zorv_purse::descriptor::PurseDescriptor& descriptor,
                            const elements::AssetId& policy_asset, std::uint32_t count) {
    History h;
    const std::uint32_t addresses = count / 2;
    zorv_purse::cache::Cache derive;
    for (Chain chain : {Chain::External, Chain::Internal}) {
        for (std::uint32_t batch = 0; batch * 20 < addresses; ++batch) {
            auto scripts = derive.get_script_batch(batch, descriptor, chain).value().scripts;
            h.scripts.insert(h.scripts.end(), scripts.begin(), scripts.end());
        }
    }
    const auto script_at = [&](Chain chain, std::uint32_t i) {
        const std::size_t per_chain = h.scripts.size() / 2;
        return h.scripts[(chain == Chain::Internal ? per_chain : 0) + i % addresses].script_pubkey;
    };
    const elements::AssetId other_asset = filled<elements::AssetId>(0xa55e7);
    bitcoin::Script foreign({0x00, 0x14});
    foreign.bytes.resize(22, 0xee);

    for (std::uint32_t i = 0; i < count; ++i) {
        elements::Transaction tx;
        elements::TxIn in;
        in.prevout = i % 2 == 1 ? elements::OutPoint{h.txs.back().first, 1}
                                : elements::OutPoint{filled<elements::Txid>(i), 0};
        in.witness.script_witness = {base::Bytes(72, 0x30), base::Bytes(33, 0x02)};
        tx.inputs.push_back(in);
        tx.outputs.push_back(confidential_output(script_at(Chain::External, i), 3 * i));
        tx.outputs.push_back(confidential_output(script_at(Chain::Internal, i), 3 * i + 1));
        tx.outputs.push_back(confidential_output(foreign, 3 * i + 2));
        elements::TxOut fee;
        fee.asset = policy_asset;
        fee.value = std::uint64_t{100};
        tx.outputs.push_back(fee);
        tx.lock_time = i;
        const elements::Txid txid = elements::txid(tx);

        std::vector<std::pair<elements::OutPoint, elements::TxOutSecrets>> own;
        for (std::uint32_t vout = 0; vout < 2; ++vout) {
            elements::TxOutSecrets s;
            s.asset = i % 10 == 0 && vout == 0 ? other_asset : policy_asset;
            s.value = 10'000 + i - vout * 5'000;
            s.asset_blinder = filled<secp::Scalar>(i + 11);
            s.value_blinder = filled<secp::Scalar>(i + 12);
            own.emplace_back(elements::OutPoint{txid, vout}, s);
        }
        h.txs.emplace_back(txid, std::move(tx));
        h.secrets.push_back(std::move(own));
    }
    return h;
}

// The scan update that brings transactions [first, end) of `h`.
inline Update scan_of(const Purse& purse, const History& h, std::uint32_t first,
                      std::uint32_t end) {
    Update u;
    u.purse_status = purse.purse_status();
    if (first == 0) u.derived_scripts = h.scripts;
    for (std::uint32_t i = first; i < end; ++i) {
        u.downloaded.txs.push_back(h.txs[i]);
        u.downloaded.unblinded.insert(u.downloaded.unblinded.end(), h.secrets[i].begin(),
                                      h.secrets[i].end());
        u.new_heights.emplace_back(h.txs[i].first, 1'000 + i);
        u.timestamps.emplace_back(1'000 + i, 1'700'000'000 + 60 * i);
    }
    elements::BlockHeader tip;
    tip.version = 0x20000000;
    tip.height = 1'000 + end - 1;
    tip.time = 1'700'000'000 + 60 * (end - 1);
    tip.prev_block_hash = filled<elements::BlockHash>(end);
    u.tip = tip;
    u.last_unused_external =
        std::min<std::uint32_t>(end, static_cast<std::uint32_t>(h.scripts.size() / 2));
    u.last_unused_internal = u.last_unused_external;
    return u;
}

// The wallet of an account as the Liquid account manager builds it: updates encrypted in files
// in `dir`, merged past 20, explicit outputs counted.
inline zorv_purse::purse::PurseBuilder account_builder(const std::filesystem::path& dir) {
    zorv_purse::purse::PurseBuilder b(
        zorv_common::network::Network::default_regtest(),
        *zorv_purse::descriptor::PurseDescriptor::from_str(kDescriptor));
    b.with_store(*zorv_common::store::FileStore::create(dir));
    b.encrypt_updates_store = true;
    b.merge_threshold = 20;
    b.include_explicit_outputs = true;
    return b;
}

// Fills `dir` afresh with the store `count` transactions leave: a first scan bringing most of
// them, then one scan per transaction for the last ones.
inline bool fill_account_store(const std::filesystem::path& dir, std::uint32_t count) {
    std::filesystem::remove_all(dir);
    auto live = account_builder(dir).build();
    if (!live) return false;
    const History h = make_history(live->purse_descriptor(), live->network().policy_asset(), count);
    const std::uint32_t bulk = count - kTailUpdates;
    if (!live->apply_update(scan_of(*live, h, 0, bulk))) return false;
    for (std::uint32_t i = bulk; i < count; ++i) {
        if (!live->apply_update(scan_of(*live, h, i, i + 1))) return false;
    }
    return true;
}

}  // namespace purse_history
