// What the Jade signing tests share: the fake device's wallet descriptors, and a run of a
// signing job against the fake's signer in process, each request's params handed to the
// signer and each answer read back by the request's own decoder.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/elements/src/pset_sighash.h"
#include "platform/secp/src/ecdsa.h"
#include "testing/fakes/fake_jade/src/signer.h"
#include "testing/fakes/fake_jade/src/wallet.h"
#include "velmarin_wallet/src/jade/sign.h"
#include "zorv_common/src/pset.h"

namespace jade_sign_fixture {

namespace protocol = velmarin_wallet::jade::protocol;
namespace sign = velmarin_wallet::jade::sign;
namespace wallet = fake_jade::wallet;
using fake_jade::Value;

inline ::descriptor::Descriptor wallet_descriptor(std::string_view pattern, std::string_view path,
                                                  bool other = false) {
    return wallet::descriptor(fmt::format(fmt::runtime(pattern), wallet::key(path, other)));
}

// The fake's accounts and a stranger's.
inline ::descriptor::Descriptor receive() {
    return wallet_descriptor("elwpkh({}/0/*)", "84h/1h/0h");
}
inline ::descriptor::Descriptor internal() {
    return wallet_descriptor("elwpkh({}/1/*)", "84h/1h/0h");
}
inline ::descriptor::Descriptor sh_wpkh() {
    return wallet_descriptor("elsh(wpkh({}/0/*))", "49h/1h/0h");
}
inline ::descriptor::Descriptor foreign() {
    return wallet_descriptor("elwpkh({}/0/*)", "84h/1h/0h", true);
}
// The AMP2 account: the device's key and the co-signer's.
inline std::string amp2_text(std::string_view chain = "0") {
    return fmt::format("elwsh(multi(2,{}/{}/*,{}/{}/*))", wallet::key("87h/1h/0h"), chain,
                       wallet::key("87h/1h/0h", true), chain);
}

inline wallet::Coin lbtc(std::uint64_t value, std::uint8_t seed = 1) {
    return {wallet::policy_asset(), value, true, seed};
}

// A payment of two wallet inputs (P2WPKH, P2SH-P2WPKH) and a foreign one, to a stranger, with
// change on the internal chain and the fee.
inline wallet::Blinded send_pset() {
    elements::Pset pset;
    const std::vector<wallet::Coin> coins{lbtc(60'000, 1), lbtc(50'000, 2), lbtc(40'000, 3)};
    wallet::add_input(pset, receive(), 2, coins[0]);
    wallet::add_input(pset, sh_wpkh(), 0, coins[1]);
    wallet::add_input(pset, foreign(), 5, coins[2]);
    wallet::add_output(pset, foreign().at_index(9)->script_pubkey().value(), wallet::policy_asset(),
                       100'000);
    wallet::add_output(pset, internal(), 4, wallet::policy_asset(), 49'000);
    wallet::add_fee(pset, 1'000);
    return wallet::blind(std::move(pset), coins);
}

inline sign::JobDetails details_of(const wallet::Blinded& b, bool is_swap = false) {
    return sign::JobDetails{{}, b.input_secrets, b.output_secrets, std::nullopt, is_swap};
}

// A swap: the wallet gives 30,000 of asset 0x11 (two inputs, one proven by its secrets, one by
// the PSET's blind proofs), takes 20,000 of asset 0x22 and gets 5,000 of 0x11 back as change.
// The counterparty's input and output are foreign.
struct Swap {
    wallet::Blinded blinded;
    sign::JobDetails details;
};
inline Swap swap_pset() {
    const auto give = wallet::asset(0x11);
    const auto take = wallet::asset(0x22);
    elements::Pset pset;
    const std::vector<wallet::Coin> coins{
        {give, 20'000, true, 4}, {give, 15'000, true, 5}, {take, 20'000, true, 6}, lbtc(2'000, 7)};
    wallet::add_input(pset, receive(), 0, coins[0]);
    wallet::add_input(pset, receive(), 1, coins[1]);
    wallet::add_input(pset, foreign(), 0, coins[2]);
    wallet::add_input(pset, foreign(), 1, coins[3]);
    wallet::add_output(pset, receive(), 7, take, 20'000);
    wallet::add_output(pset, internal(), 8, give, 5'000);
    wallet::add_output(pset, foreign().at_index(3)->script_pubkey().value(), give, 30'000);
    wallet::add_output(pset, foreign().at_index(4)->script_pubkey().value(), wallet::policy_asset(),
                       1'000);
    wallet::add_fee(pset, 1'000);
    Swap out{wallet::blind(std::move(pset), coins), {}};
    out.details = details_of(out.blinded, true);
    // The second input is proven by the PSET's blind proofs alone.
    out.details.input_secrets[1].reset();
    return out;
}

// "ok", or the error's text.
std::string error_of(const auto& result) {
    return result ? "ok" : result.error().what();
}

// One signature the device gets wrong, and the job's error for it.
struct FaultCase {
    const char* name;
    std::size_t input;
    fake_jade::SignatureFault fault;
    std::string text;
};

// The answer of the signer to `request`, read by the request's decoder.
inline std::expected<protocol::Response, std::string> ask(fake_jade::Signer& signer,
                                                          const protocol::Request& request) {
    const auto params = request.params().value().value_or(Value{});
    std::expected<Value, std::string> result;
    const auto method = request.method();
    if (method == "sign_liquid_tx") {
        result = signer.sign_liquid_tx(params);
    } else if (method == "tx_input") {
        result = signer.tx_input(params);
    } else if (method == "get_signature") {
        result = signer.get_signature(params);
    } else if (method == "sign_psbt") {
        result = signer.sign_psbt(params);
    } else {
        return std::unexpected(fmt::format("no answer to {}", method));
    }
    if (!result) return std::unexpected(result.error());
    auto response = request.decoder()(std::move(*result));
    if (!response) return std::unexpected(response.error().what());
    return std::move(*response);
}

// Runs a Liquid job to its end against `signer`; `tamper` may change each request first.
inline std::expected<elements::Pset, sign::Error> run(
    sign::Job& job, protocol::Request request, fake_jade::Signer& signer,
    const std::function<void(protocol::Request&)>& tamper = {}) {
    for (int guard = 0; guard < 10'000; ++guard) {
        if (tamper) tamper(request);
        auto answer = ask(signer, request);
        EXPECT_TRUE(answer) << answer.error();
        if (!answer) return std::unexpected(sign::Error::unexpected_reply(answer.error()));
        auto step = job.reply(std::move(*answer));
        if (!step) return std::unexpected(std::move(step.error()));
        if (auto* done = std::get_if<sign::step::Done>(&*step)) return std::move(done->pset);
        request = std::move(std::get<sign::step::Send>(*step).request);
    }
    ADD_FAILURE() << "the job does not end";
    return std::unexpected(sign::Error::unexpected_reply("endless"));
}

// Checks each signature added to `signed_pset` on its own, over the digest of its input.
inline void expect_signatures_verify(const elements::Pset& signed_pset, std::size_t expected) {
    const auto tx = elements::unsigned_transaction(signed_pset).value();
    const elements::SighashCache cache(tx);
    std::size_t count = 0;
    for (std::size_t i = 0; i < signed_pset.inputs.size(); ++i) {
        for (const auto& [key, sig] : signed_pset.inputs[i].partial_sigs) {
            const auto message = elements::ecdsa_message(signed_pset, cache, i);
            ASSERT_TRUE(message) << message.error().what();
            EXPECT_EQ(sig.sighash_type, 0x01);
            EXPECT_TRUE(secp::verify_ecdsa(sig.signature, message->digest, key.key)) << i;
            ++count;
        }
    }
    EXPECT_EQ(count, expected);
}

// `signed_pset` is `sent` with `expected` signatures added, each of which verifies on its own.
inline void expect_signed(const elements::Pset& sent, const elements::Pset& signed_pset,
                          std::size_t expected) {
    EXPECT_EQ(
        zorv_common::pset::verify_added_sigs(sent, signed_pset, fake_jade::wallet::fingerprint()),
        expected);
    expect_signatures_verify(signed_pset, expected);
}

}  // namespace jade_sign_fixture
