// A check of signed transactions that shares no code with the signer: every input's witness
// (and script sig) must satisfy the P2WPKH, P2SH-P2WPKH or P2TR key-path output it spends with a
// valid signature over the transaction's digest. Tests of the wallet and of its users call it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/bitcoin/src/script.h"
#include "platform/bitcoin/src/sighash.h"
#include "platform/bitcoin/src/transaction.h"
#include "platform/crypto/src/hash.h"
#include "platform/secp/src/ecdsa.h"
#include "platform/secp/src/schnorr.h"

namespace fixture {

// Checks every input of `tx` against the output it spends, without the signer's code: the
// witness (and script sig) must satisfy a P2WPKH, P2SH-P2WPKH or P2TR key-path output with a
// valid signature over the transaction's digest.
inline void verify_spends(const bitcoin::Transaction& tx,
                          const std::vector<bitcoin::TxOut>& spent) {
    ASSERT_EQ(tx.inputs.size(), spent.size());
    const bitcoin::SighashCache cache(tx);
    for (std::size_t i = 0; i < tx.inputs.size(); ++i) {
        SCOPED_TRACE("input " + std::to_string(i));
        const auto& input = tx.inputs[i];
        const bitcoin::Script& script = spent[i].script_pubkey;
        if (auto program = bitcoin::match_p2tr(script)) {
            ASSERT_EQ(input.witness.size(), 1u);
            ASSERT_EQ(input.witness[0].size(), 64u);  // the default sighash type
            const auto digest = cache.taproot(i, spent, bitcoin::sighash::kDefault);
            ASSERT_TRUE(digest);
            const auto key = secp::XOnlyPublicKey::parse(program->span());
            secp::SchnorrSignature sig;
            std::copy(input.witness[0].begin(), input.witness[0].end(), sig.begin());
            EXPECT_TRUE(secp::verify_schnorr(sig, digest->span(), *key));
            EXPECT_TRUE(input.script_sig.empty());
            continue;
        }
        ASSERT_EQ(input.witness.size(), 2u);
        const auto key = secp::PublicKey::parse(input.witness[1]);
        ASSERT_TRUE(key);
        const auto key_hash = crypto::hash160(input.witness[1]);
        const bitcoin::Script program = bitcoin::p2wpkh_script(key_hash);
        if (bitcoin::match_p2sh(script)) {
            bitcoin::Script expected_sig;
            expected_sig.push_data(program.span());
            EXPECT_EQ(input.script_sig, expected_sig);
            EXPECT_EQ(script, bitcoin::p2sh_script(crypto::hash160(program.span())));
        } else {
            EXPECT_EQ(script, program);
            EXPECT_TRUE(input.script_sig.empty());
        }
        ASSERT_EQ(input.witness[0].back(), bitcoin::sighash::kAll);
        const auto digest = cache.segwit_v0(i, bitcoin::p2pkh_script(key_hash), spent[i].value,
                                            bitcoin::sighash::kAll);
        const auto sig = secp::EcdsaSignature::parse_der(
            base::ByteSpan(input.witness[0]).first(input.witness[0].size() - 1));
        ASSERT_TRUE(sig);
        EXPECT_TRUE(secp::verify_ecdsa(*sig, *digest, *key));
    }
}

}  // namespace fixture
