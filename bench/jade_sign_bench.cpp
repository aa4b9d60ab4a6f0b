// The signing jobs of the Jade without the device: for Liquid PSETs of n inputs and n blinded
// outputs with known secrets, Job::with (which checks each output's blinders against its
// commitments) and every reply, the last one checking each signature; for Bitcoin PSBTs of n
// inputs, Job::create and the reply. The device's answers are computed beforehand by the fake
// device's signer. Prints the best of a few runs and the bound of twice the per-input ECDSA
// verify and per-output asset generator costs: the anchors of this machine (35 us and 45 us),
// and the same costs measured in this run, which a loaded machine raises.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "bench/support.h"
#include "platform/secp/src/ecdsa.h"
#include "platform/secp/src/generator.h"
#include "testing/fakes/fake_jade/src/signer.h"
#include "testing/fakes/fake_jade/src/wallet.h"
#include "velmarin_wallet/src/jade/sign.h"
#include "velmarin_wallet/src/jade/sign_btc.h"

namespace {

using bench::ms_since;
using Clock = std::chrono::steady_clock;
namespace jade = velmarin_wallet::jade;
namespace protocol = jade::protocol;
namespace wallet = fake_jade::wallet;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "jade_sign_bench: %s\n", what.c_str());
    std::exit(1);
}

// The signer's answer to `request`: the result value the manager hands to the decoder.
fake_jade::Value value_of(fake_jade::Signer& signer, const protocol::Request& request) {
    const auto params = request.params().value().value_or(fake_jade::Value{});
    const auto method = request.method();
    auto value = method == "sign_liquid_tx"  ? signer.sign_liquid_tx(params)
                 : method == "tx_input"      ? signer.tx_input(params)
                 : method == "get_signature" ? signer.get_signature(params)
                                             : signer.sign_psbt(params);
    if (!value) fail(value.error());
    return std::move(*value);
}

jade::sign::JobDetails details_of(const wallet::Blinded& b) {
    return {{}, b.input_secrets, b.output_secrets, std::nullopt, false};
}

// The anchors measured here and now: one ECDSA verify and one blinded asset generator, in ms.
struct Anchors {
    double verify = 0;
    double generator = 0;
};
Anchors measure_anchors() {
    base::ByteArray<32> bytes;
    bytes[31] = 7;
    const auto key = secp::SecretKey::parse(bytes.span()).value();
    const auto public_key = key.public_key();
    const auto signature = secp::sign_ecdsa(key, bytes);
    secp::Scalar blinder;
    blinder[31] = 9;
    constexpr int kRounds = 2'000;
    Anchors best{1e9, 1e9};
    for (int run = 0; run < 3; ++run) {
        auto start = Clock::now();
        for (int i = 0; i < kRounds; ++i) {
            if (!secp::verify_ecdsa(signature, bytes, public_key)) fail("verify");
        }
        best.verify = std::min(best.verify, ms_since(start) / kRounds);
        start = Clock::now();
        for (int i = 0; i < kRounds; ++i) {
            blinder[30] = static_cast<std::uint8_t>(i);
            if (!secp::asset_generator(bytes, blinder)) fail("generator");
        }
        best.generator = std::min(best.generator, ms_since(start) / kRounds);
    }
    return best;
}

struct Times {
    double with = 0;
    double replies = 0;
};

void liquid(std::size_t n, const Anchors& anchors) {
    const auto blinded = wallet::payment(n, n);
    fake_jade::Signer signer(fake_jade::test_master());
    // The answers, in order: true, one per tx_input, one signature per input.
    std::vector<fake_jade::Value> values;
    {
        auto made = jade::sign::Job::with(protocol::JadeNetwork::Liquid, blinded.pset,
                                          wallet::fingerprint(), details_of(blinded));
        if (!made) fail(made.error().what());
        auto& [job, request] = *made;
        protocol::Request next = request;
        while (true) {
            auto value = value_of(signer, next);
            values.push_back(value);
            auto step = job.reply(next.decoder()(std::move(value)).value());
            if (!step) fail(step.error().what());
            if (std::holds_alternative<jade::sign::step::Done>(*step)) break;
            next = std::get<jade::sign::step::Send>(*step).request;
        }
    }
    Times best{1e9, 1e9};
    for (int run = 0; run < 5; ++run) {
        std::vector<protocol::Response> responses;
        auto decoder = protocol::Request(protocol::SignLiquidTxParams{}).decoder();
        responses.push_back(decoder(values[0]).value());
        for (std::size_t i = 1; i <= n; ++i) {
            responses.push_back(
                protocol::Request(protocol::TxInputParams{}).decoder()(values[i]).value());
        }
        for (std::size_t i = n + 1; i < values.size(); ++i) {
            responses.push_back(
                protocol::Request(protocol::GetSignatureParams{}).decoder()(values[i]).value());
        }
        auto start = Clock::now();
        auto made = jade::sign::Job::with(protocol::JadeNetwork::Liquid, blinded.pset,
                                          wallet::fingerprint(), details_of(blinded));
        const double with = ms_since(start);
        if (!made) fail(made.error().what());
        auto& job = made->first;
        start = Clock::now();
        bool done = false;
        for (auto& response : responses) {
            auto step = job.reply(std::move(response));
            if (!step) fail(step.error().what());
            done = std::holds_alternative<jade::sign::step::Done>(*step);
        }
        const double replies = ms_since(start);
        if (!done) fail("the job did not finish");
        best.with = std::min(best.with, with);
        best.replies = std::min(best.replies, replies);
    }
    const double count = static_cast<double>(n);
    const double bound = 2 * (count * 0.035 + count * 0.045);
    const double measured = 2 * count * (anchors.verify + anchors.generator);
    std::printf(
        "liquid %3zu inputs, %3zu blinded outputs: with %7.2f ms, replies and check %7.2f ms, "
        "total %7.2f ms (bound %6.2f ms at 35+45 us, %6.2f ms at the %.1f+%.1f us "
        "measured now)\n",
        n, n, best.with, best.replies, best.with + best.replies, bound, measured,
        anchors.verify * 1000, anchors.generator * 1000);
}

void bitcoin_job(std::size_t n) {
    const auto psbt = wallet::btc_payment(n);
    fake_jade::Signer signer(fake_jade::test_master());
    auto made =
        jade::sign_btc::Job::create(protocol::JadeNetwork::Bitcoin, psbt, wallet::fingerprint());
    if (!made) fail(made.error().what());
    const auto signed_psbt = value_of(signer, made->second);
    double best_create = 1e9;
    double best_reply = 1e9;
    for (int run = 0; run < 5; ++run) {
        auto response = made->second.decoder()(signed_psbt).value();
        auto start = Clock::now();
        auto job = jade::sign_btc::Job::create(protocol::JadeNetwork::Bitcoin, psbt,
                                               wallet::fingerprint());
        best_create = std::min(best_create, ms_since(start));
        if (!job) fail(job.error().what());
        start = Clock::now();
        auto result = job->first.reply(std::move(response));
        best_reply = std::min(best_reply, ms_since(start));
        if (!result) fail(result.error().what());
    }
    std::printf("bitcoin %3zu wallet inputs: create %7.2f ms, reply and check %7.2f ms\n", n,
                best_create, best_reply);
}

}  // namespace

int main() {
    const auto anchors = measure_anchors();
    for (const std::size_t n : {10u, 100u}) liquid(n, anchors);
    for (const std::size_t n : {10u, 100u}) bitcoin_job(n);
    return 0;
}
