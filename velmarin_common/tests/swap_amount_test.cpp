/*
 * Checks get_swap_amount, which works out from a swap transaction what the wallet gives and gets,
 * or refuses the transaction with a protocol error. The Swap fixture builds one valid transaction
 * together with the wallet's coins, addresses and keys; a case damages or extends that state and
 * then calls check(), which hands the fields over as they stand. One table holds changes that
 * still give amounts, a second holds changes with the message expected for them. Two more tests
 * cover the log, where opened outputs appear without their blinders, and transactions with a
 * single flipped bit.
 */
#include "velmarin_common/src/pset/swap_amount.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/base/src/hex.h"
#include "platform/base/src/log.h"
#include "velmarin_common/tests/liquid_fixture.h"

namespace {

using fixture::filled;
using fixture::kLbtc;
using velmarin_common::pset::swap_amount::Error;
using velmarin_common::pset::swap_amount::get_swap_amount;
using velmarin_common::pset::swap_amount::SwapAmount;

const elements::AssetId kGold = filled<elements::AssetId>(0x0a);
const elements::AssetId kSilver = filled<elements::AssetId>(0xb0);

// A coin of the wallet as it was offered for the swap. It counts as sent when an input of the
// transaction has the same txid and vout, which is why spend() takes the same two numbers.
velmarin_api::Utxo offered(std::uint8_t txid, std::uint32_t vout, const elements::AssetId& asset,
                           std::uint64_t value) {
    velmarin_api::Utxo u;
    u.txid = filled<elements::Txid>(txid);
    u.vout = vout;
    u.asset = asset;
    u.value = value;
    return u;
}

// Just the outpoint is filled in: the amounts of the inputs come from the offered coins, not from
// the transaction.
elements::TxIn spend(std::uint8_t txid, std::uint32_t vout) {
    elements::TxIn in;
    in.prevout = {filled<elements::Txid>(txid), vout};
    return in;
}

// A swap of 7,500 L-BTC for 5,000 gold: the wallet's coin of 10,000 and a counterparty coin in;
// gold to the wallet's receive address, 2,500 L-BTC change to its change address, the
// counterparty's L-BTC and the fee out.
struct Swap {
    // The cases change these fields directly, so transaction, coins, addresses and keys must stay
    // in step unless a case breaks that on purpose.
    elements::Transaction tx;
    std::vector<velmarin_api::Utxo> utxos;
    elements::Address receive = fixture::address(1);
    elements::Address change = fixture::address(2);
    secp::SecretKey receive_key = fixture::key(0x51);
    // Optional because a swap without change has no such key. It may be empty as long as no output
    // pays the change address.
    std::optional<secp::SecretKey> change_key = fixture::key(0x52);

    Swap() {
        // The second coin, 0x32:1, is offered but spent by no input, so its 3,000 must not show up
        // in the result.
        utxos = {offered(0x31, 0, kLbtc, 10'000), offered(0x32, 1, kLbtc, 3'000)};
        // The counterparty's input comes first and matches no offered coin; the wallet's coin
        // 0x31:0 is second, so a match by position would fail.
        tx.inputs = {spend(0x41, 2), spend(0x31, 0)};
        // The cases address outputs by position: 0 is the gold received, 1 the change, 2 the
        // counterparty's output and 3 the fee. Reordering them changes what the cases test.
        tx.outputs = {
            fixture::blinded_output(kGold, 5'000, receive, receive_key),
            fixture::blinded_output(kLbtc, 2'500, change, *change_key),
            fixture::blinded_output(kLbtc, 7'000, fixture::address(3), fixture::key(0x53)),
            fee(500)};
    }
    // Asset and value are explicit and no script is set, so the output belongs to neither wallet
    // address and is passed over despite being unblinded.
    static elements::TxOut fee(std::uint64_t amount) {
        elements::TxOut out;
        out.asset = kLbtc;
        out.value = amount;
        return out;
    }
    elements::TxOut to_receive(const elements::AssetId& asset, std::uint64_t value,
                               const fixture::Blinding& how = {}) const {
        return fixture::blinded_output(asset, value, receive, receive_key, how);
    }
    // Needs change_key to be set, so a case that resets the key must not call this afterwards.
    elements::TxOut to_change(const elements::AssetId& asset, std::uint64_t value) const {
        return fixture::blinded_output(asset, value, change, *change_key);
    }
    std::expected<SwapAmount, Error> check() const {
        return get_swap_amount(tx, utxos, receive, change, receive_key, change_key);
    }
};

// The coin of 10,000 less the change of 2,500 makes 7,500 sent. The network fee is not taken out
// separately.
const SwapAmount kSwapped{kLbtc, 7'500, kGold, 5'000};

TEST(SwapAmount, AmountsOfTheWalletsSide) {
    struct Case {
        const char* name;
        std::function<void(Swap&)> change;
        SwapAmount expected;
    };
    const std::vector<Case> cases = {
        {"as built", [](Swap&) {}, kSwapped},
        {"two receive outputs are added",
         [](Swap& s) { s.tx.outputs.push_back(s.to_receive(kGold, 1'000)); },
         {kLbtc, 7'500, kGold, 6'000}},
        {"no change output: all the coins are sent",
         [](Swap& s) {
             // The output and its key go together. With the output gone the missing key is
             // accepted, and the whole coin of 10,000 counts as sent; the next test shows the
             // error when just the key is missing.
             s.tx.outputs.erase(s.tx.outputs.begin() + 1);
             s.change_key.reset();
         },
         {kLbtc, 10'000, kGold, 5'000}},
        {"a spent coin offered twice counts once", [](Swap& s) { s.utxos.push_back(s.utxos[0]); },
         kSwapped},
        {"an offered coin not spent does not count",
         [](Swap& s) { s.utxos.push_back(offered(0x33, 0, kSilver, 1)); }, kSwapped},
        {"an output to neither address is skipped, however odd",
         [](Swap& s) {
             // An explicit value or a garbage proof on output 0 is an error in the next test. Here
             // the output pays a foreign address, so it must be skipped before those checks are
             // made.
             s.tx.outputs[2].value = std::uint64_t{7'000};
             s.tx.outputs[2].witness.range_proof = {1, 2, 3};
             s.tx.outputs[2].nonce = {};
         },
         kSwapped},
        // By asset, not by address: the send asset to the receive address is change...
        {"the send asset to the receive address is change",
         [](Swap& s) { s.tx.outputs.push_back(s.to_receive(kLbtc, 1'000)); },
         {kLbtc, 6'500, kGold, 5'000}},
        // ...and another asset to the change address is received.
        {"another asset to the change address is received",
         [](Swap& s) { s.tx.outputs[0] = s.to_change(kGold, 5'000); }, kSwapped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh swap for each case, since the change functions modify it in place.
        Swap s;
        c.change(s);
        const auto result = s.check();
        ASSERT_TRUE(result) << result.error().what();
        EXPECT_EQ(*result, c.expected);
    }
}

TEST(SwapAmount, EachCheckHasItsMessage) {
    constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
    struct Case {
        const char* name;
        std::function<void(Swap&)> change;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"input totals overflow",
         [](Swap& s) {
             // Two coins of 2^63 add up to 2^64, one more than 64 bits hold. The second needs an
             // input of its own, or it would not be counted.
             s.utxos = {offered(0x31, 0, kLbtc, kHalf), offered(0x33, 0, kLbtc, kHalf)};
             s.tx.inputs.push_back(spend(0x33, 0));
         },
         "input total amount overflow"},
        {"no offered coin spent", [](Swap& s) { s.utxos.erase(s.utxos.begin()); },
         "no UTXO asset found"},
        {"offered coins of two assets spent",
         [](Swap& s) {
             // Offering silver alone is harmless, as the unspent silver coin in the previous test
             // shows; the added input is what brings a second asset into the sum.
             s.utxos.push_back(offered(0x34, 3, kSilver, 10));
             s.tx.inputs.push_back(spend(0x34, 3));
         },
         "more than one input asset found"},
        // Even though the receive output alone would do.
        {"change output without its key", [](Swap& s) { s.change_key.reset(); },
         "change_ephemeral_sk is not set"},
        {"unconfidential address", [](Swap& s) { s.receive = s.receive.to_unconfidential(); },
         "addresses must be confidential"},
        {"explicit value", [](Swap& s) { s.tx.outputs[0].value = std::uint64_t{5'000}; },
         "output value must be confidential"},
        {"explicit asset", [](Swap& s) { s.tx.outputs[0].asset = kGold; },
         "output asset must be confidential"},
        {"nonce of another key",
         [](Swap& s) {
             // A real public key, though of key 0x99 instead of the receive key 0x51, so it is the
             // comparison that fails and not the form of the nonce.
             s.tx.outputs[0].nonce =
                 elements::NonceCommitment(fixture::key(0x99).public_key().serialize().bytes);
         },
         "unexpected output nonce"},
        {"explicit nonce",
         [](Swap& s) { s.tx.outputs[0].nonce = filled<elements::ExplicitNonce>(0x01); },
         "unexpected output nonce"},
        {"no range proof", [](Swap& s) { s.tx.outputs[0].witness.range_proof.clear(); },
         "missing rangeproof"},
        {"proof for another nonce",
         [](Swap& s) {
             // The proof is made with a different nonce while the output keeps the expected
             // commitment. The nonce check therefore passes, and the failure comes from opening
             // the proof.
             fixture::Blinding how;
             how.nonce = filled<base::ByteArray<32>>(0x77);
             s.tx.outputs[0] = s.to_receive(kGold, 5'000, how);
         },
         "unblind error"},
        {"damaged proof", [](Swap& s) { s.tx.outputs[0].witness.range_proof[100] ^= 1; },
         "unblind error"},
        {"garbage proof",
         [](Swap& s) {
             // Three bytes are enough to get past the check for a missing proof, which looks for
             // an empty one.
             s.tx.outputs[0].witness.range_proof = {0x60, 1, 2};
         },
         "unblind error"},
        {"commitment off the curve",
         [](Swap& s) {
             // The prefix 0x08 is valid for a value commitment, but 32 bytes of 0xff as the x
             // coordinate exceed the field prime, so no point can be read from it.
             auto bytes = filled<elements::ValueCommitment>(0xff);
             bytes[0] = 0x08;
             s.tx.outputs[0].value = bytes;
         },
         "unblind error"},
        // A proof of a value with no private bits has no room for a message.
        {"proof without a message",
         [](Swap& s) {
             fixture::Blinding how;
             how.shape = {.min_value = 0, .exponent = 0, .min_bits = 0};
             how.message = base::Bytes();
             s.tx.outputs[0] = s.to_receive(kGold, 1, how);
         },
         "message split error"},
        {"asset blinder beyond the group order",
         [](Swap& s) {
             fixture::Blinding how;
             how.message = kGold.to_vector();
             // 32 bytes of 0xff are 2^256 - 1, above the order of the curve's group, so they are
             // no valid scalar. The asset id before them is right, which leaves the blinder as the
             // cause.
             base::append(how.message.value(), base::Bytes(32, 0xff));
             s.tx.outputs[0] = s.to_receive(kGold, 5'000, how);
         },
         "invalid asset_bf in message"},
        {"message naming another asset",
         [](Swap& s) {
             fixture::Blinding how;
             // The blinder is the true one. Silver with that blinder gives another commitment than
             // the gold one in the output, so a false asset name is caught.
             how.message = kSilver.to_vector();
             base::append(how.message.value(), how.asset_blinder.span());
             s.tx.outputs[0] = s.to_receive(kGold, 5'000, how);
         },
         "unexpected asset commitment"},
        // The proof pads what it embeds to its capacity, so a message of the asset alone
        // comes back with a zero asset blinder, which does not make the commitment.
        {"message of 32 bytes",
         [](Swap& s) {
             fixture::Blinding how;
             how.message = kGold.to_vector();
             s.tx.outputs[0] = s.to_receive(kGold, 5'000, how);
         },
         "unexpected asset commitment"},
        {"message of 40 bytes",
         [](Swap& s) {
             fixture::Blinding how;
             how.message = kGold.to_vector();
             // The id takes 32 bytes and the blinder gives its first 8; padding fills the other
             // 24, so the blinder read back is wrong.
             base::append(how.message.value(), base::ByteSpan(how.asset_blinder.span()).first(8));
             s.tx.outputs[0] = s.to_receive(kGold, 5'000, how);
         },
         "unexpected asset commitment"},
        {"output totals overflow",
         [](Swap& s) {
             // The usual proof's minimum of 1 leaves no room for 64 bits.
             fixture::Blinding how;
             // The same shape as in the case without a message, but a value of 2^63 needs private
             // bits, so the message fits and both outputs open. Their sum of 2^64 is what fails.
             how.shape = {.min_value = 0, .exponent = 0, .min_bits = 0};
             s.tx.outputs[0] = s.to_receive(kGold, kHalf, how);
             s.tx.outputs.push_back(s.to_receive(kGold, kHalf, how));
         },
         "output total amount overflow"},
        {"more change than sent", [](Swap& s) { s.tx.outputs[1] = s.to_change(kLbtc, 10'001); },
         "change amount underflow"},
        {"nothing received", [](Swap& s) { s.tx.outputs.erase(s.tx.outputs.begin()); },
         "no receive output found"},
        {"only the send asset received",
         [](Swap& s) { s.tx.outputs[0] = s.to_receive(kLbtc, 1'000); }, "no receive output found"},
        {"two assets received", [](Swap& s) { s.tx.outputs.push_back(s.to_change(kSilver, 3)); },
         "more than one receive output found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Swap s;
        c.change(s);
        const auto result = s.check();
        ASSERT_FALSE(result);
        // The bare message is compared first, then the text shown to callers, which puts "protocol
        // error: " in front of it.
        EXPECT_EQ(result.error().message, c.message);
        EXPECT_EQ(result.error().what(), "protocol error: " + c.message);
    }
}

TEST(SwapAmount, LogsEachOpenedOutputButNoBlinder) {
    Swap s;
    // Opened after the swap is built, so that the records come from the check alone.
    base::log::ScopedCapture capture;
    ASSERT_TRUE(s.check());
    // Taken from the transaction itself, as the log must name the transaction that holds the
    // output. Outputs 2 and 3 get no line because they are not opened.
    const std::string txid = elements::txid(s.tx).to_string();
    std::vector<std::string> lines;
    for (const auto& r : capture.sink().records()) {
        EXPECT_EQ(r.level, base::log::Level::Debug);
        EXPECT_EQ(r.target, "velmarin_common::pset::swap_amount");
        lines.push_back(r.message);
    }
    EXPECT_EQ(lines,
              (std::vector<std::string>{"unblinded output: txid " + txid + ", vout 0, asset " +
                                            kGold.to_string() + ", value 5000",
                                        "unblinded output: txid " + txid + ", vout 1, asset " +
                                            kLbtc.to_string() + ", value 2500"}));
    // The default blinders, the ones the swap's outputs are built with, as no case changed them
    // here.
    const fixture::Blinding how;
    for (const auto& secret :
         {base::to_hex(how.asset_blinder.span()), base::to_hex_reversed(how.asset_blinder.span()),
          base::to_hex(how.value_blinder.span()),
          base::to_hex_reversed(how.value_blinder.span())}) {
        // The first 16 hex digits, 8 bytes, are searched for in both byte orders, so a shortened
        // or reversed blinder would be found too.
        EXPECT_EQ(capture.sink().text().find(secret.substr(0, 16)), std::string::npos);
    }
}

// The server's bytes may be anything: every changed byte gives an error or an answer.
TEST(SwapAmount, DamagedTransactionsNeverCrash) {
    // Small amounts make short proofs, so that each damaged copy is quick to check.
    Swap s;
    fixture::Blinding small;
    small.shape = {.min_value = 0, .exponent = 0, .min_bits = 4};
    s.tx.outputs[0] = s.to_receive(kGold, 5, small);
    s.tx.outputs[1] = fixture::blinded_output(kLbtc, 3, s.change, *s.change_key, small);
    // Replaces the counterparty's blinded output with a plain one, which leaves two proofs in the
    // transaction. The amounts need not balance for the check to pass.
    s.tx.outputs[2] = Swap::fee(9'000);
    ASSERT_TRUE(s.check());
    const base::Bytes bytes = elements::serialize(s.tx);
    std::size_t answered = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        base::Bytes damaged = bytes;
        // Flips one bit per copy, a different one from byte to byte: bit 0 in byte 0, bit 1 in
        // byte 1, bit 0 again in byte 8.
        damaged[i] ^= static_cast<std::uint8_t>(1u << (i % 8));
        auto tx = elements::parse_transaction(damaged);
        // Many damaged copies no longer parse; that is a fine outcome, and just the ones that do
        // parse reach the check.
        if (!tx) continue;
        const auto result =
            get_swap_amount(*tx, s.utxos, s.receive, s.change, s.receive_key, s.change_key);
        // Whether a copy gives an answer or an error is left open; the count merely proves that
        // the loop got as far as successful checks.
        answered += result.has_value();
    }
    // Bytes the check does not read (versions, the fee, the counterparty's output) still give
    // the same answer.
    EXPECT_GT(answered, 0u);
}

}  // namespace
