// A small watch-only wallet fed by hand-made scan updates: a SLIP-77 descriptor with both
// chains, transactions whose outputs carry the secrets a scan would have unblinded, and the
// updates that bring them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "zorv_common/src/memory_store.h"
#include "zorv_purse/src/purse_builder.h"
#include "zorv_purse/tests/fixture.h"

namespace fixture {

using zorv_purse::descriptor::Chain;

inline const std::string kWalletDescriptor =
    "ct(slip77(b2396b3ee20509cdb64fe24180a14a72dbd671728eaa49bac69d2bdecb5f5a04),elwpkh([73c5da0a/"
    "84h/1776h/0h]xpub661MyMwAqRbcFkPHucMnrGNzDwb6teAX1RbKQmqtEF8kK3Z7LZ59qafCjB9eCRLiTVG3uxBxgKvR"
    "gbubRhqSKXnGGb1aoaqLrpMBDrVxga8/<0;1>/*))";

inline zorv_purse::descriptor::PurseDescriptor wallet_descriptor(
    const std::string& text = kWalletDescriptor) {
    auto parsed = zorv_purse::descriptor::PurseDescriptor::from_str(text);
    EXPECT_TRUE(parsed) << text;
    return std::move(*parsed);
}

inline zorv_common::network::Network regtest() {
    return zorv_common::network::Network::default_regtest();
}

inline zorv_purse::purse::PurseBuilder builder(
    const std::string& descriptor_text = kWalletDescriptor) {
    return zorv_purse::purse::PurseBuilder(regtest(), wallet_descriptor(descriptor_text));
}

inline zorv_purse::purse::Purse build(const zorv_purse::purse::PurseBuilder& b) {
    auto built = b.build();
    EXPECT_TRUE(built) << built.error().what();
    return std::move(*built);
}

inline bitcoin::Script own_script(Chain chain, std::uint32_t index) {
    return wallet_descriptor().script_pubkey(chain, index).value();
}

// The first batch of both chains, as a scan derives them, but without blinding keys, which the
// wallet completes.
inline std::vector<zorv_purse::update::DerivedScript> first_batches() {
    std::vector<zorv_purse::update::DerivedScript> out;
    const auto descriptor = wallet_descriptor();
    for (Chain chain : {Chain::External, Chain::Internal}) {
        for (std::uint32_t i = 0; i < 20; ++i) {
            const auto child = *bitcoin::ChildNumber::normal(i);
            out.push_back({chain, child, *descriptor.script_pubkey(chain, i), std::nullopt});
        }
    }
    return out;
}

// One output: its script, asset and value, and whether the wallet sees it blinded.
struct Pay {
    bitcoin::Script script;
    elements::AssetId asset;
    std::uint64_t value = 0;
    bool blinded = true;
};

// A transaction with its outputs in order and a fee output last when `fee` is not 0.
struct BuiltTx {
    Txid txid;
    elements::Transaction tx;
    std::vector<Pay> pays;
};

inline BuiltTx make_tx(std::vector<OutPoint> spends, std::vector<Pay> pays, std::uint64_t fee,
                       std::uint32_t tag, const elements::AssetId& fee_asset) {
    elements::Transaction tx = fixture::tx(std::move(spends), {}, tag);
    for (const auto& pay : pays) {
        elements::TxOut out;
        out.asset = pay.asset;
        out.value = pay.value;
        out.script_pubkey = pay.script;
        tx.outputs.push_back(out);
    }
    if (fee != 0) {
        elements::TxOut out;
        out.asset = fee_asset;
        out.value = fee;
        tx.outputs.push_back(out);
    }
    return {elements::txid(tx), std::move(tx), std::move(pays)};
}

// What the wallet unblinded of `built`: the outputs paid to `own` scripts, explicit ones with
// zero blinders.
inline std::vector<std::pair<OutPoint, elements::TxOutSecrets>> secrets_of(const BuiltTx& built) {
    std::vector<std::pair<OutPoint, elements::TxOutSecrets>> out;
    for (std::uint32_t i = 0; i < built.pays.size(); ++i) {
        const Pay& pay = built.pays[i];
        elements::TxOutSecrets s;
        s.asset = pay.asset;
        s.value = pay.value;
        if (pay.blinded) {
            s.asset_blinder = filled<secp::Scalar>(static_cast<std::uint8_t>(i + 1));
            s.value_blinder = filled<secp::Scalar>(static_cast<std::uint8_t>(i + 9));
        }
        out.emplace_back(OutPoint{built.txid, i}, s);
    }
    return out;
}

// Adds `built` to `u` at `height`, with the secrets of the outputs that pay the wallet when
// `unblinded` is set.
inline void add_tx(zorv_purse::update::Update& u, const BuiltTx& built,
                   std::optional<std::uint32_t> height, bool unblinded = true) {
    u.downloaded.txs.emplace_back(built.txid, built.tx);
    u.new_heights.emplace_back(built.txid, height);
    if (!unblinded) return;
    static const std::set<bitcoin::Script> own = [] {
        std::set<bitcoin::Script> out;
        for (const auto& derived : first_batches()) out.insert(derived.script_pubkey);
        return out;
    }();
    for (auto& entry : secrets_of(built)) {
        if (own.contains(built.pays[entry.first.vout].script)) {
            u.downloaded.unblinded.push_back(std::move(entry));
        }
    }
}

}  // namespace fixture
