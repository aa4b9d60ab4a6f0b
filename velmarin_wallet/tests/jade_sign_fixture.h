// What the Jade signing tests share: the fake device's wallet descriptors, and a run of a
// signing job against the fake's signer in process, each request's params handed to the
// signer and each answer read back by the request's own decoder.
#pragma once

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <string>

#include "platform/elements/pset_sighash.h"
#include "platform/secp/ecdsa.h"
#include "testing/fake_jade/signer.h"
#include "testing/fake_jade/wallet.h"
#include "velmarin_wallet/jade/sign.h"
#include "zorv_common/pset.h"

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
inline ::descriptor::Descriptor receive() { return wallet_descriptor("elwpkh({}/0/*)", "84h/1h/0h"); }
inline ::descriptor::Descriptor internal() { return wallet_descriptor("elwpkh({}/1/*)", "84h/1h/0h"); }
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

// "ok", or the error's text.
std::string error_of(const auto& result) { return result ? "ok" : result.error().what(); }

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
    EXPECT_EQ(zorv_common::pset::verify_added_sigs(sent, signed_pset, fake_jade::wallet::fingerprint()),
              expected);
    expect_signatures_verify(signed_pset, expected);
}

}  // namespace jade_sign_fixture
