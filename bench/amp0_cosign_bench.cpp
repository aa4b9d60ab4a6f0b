// Co-signing cost of AMP0 spends of 20 and of 200 inputs: building the delayed-signature request
// (placeholders, the transaction's hex, the scripts) and checking the service's answer (one
// digest and one ECDSA verification per AMP0 input, the digests sharing their hashes). Both
// should grow linearly with the inputs; the check close to one verification per input.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "testing/fakes/fake_amp0/src/spend.h"
#include "velmarin_wallet/src/amp0/cosign.h"

namespace {

namespace cosign = velmarin_wallet::amp0::cosign;
using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

void run(std::size_t inputs) {
    const auto spend = fake_amp0::make_spend(inputs, true);
    const std::vector<std::string> nonces(2, std::string());
    constexpr int kRounds = 7;
    std::vector<double> request_times, response_times;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = Clock::now();
        auto request =
            cosign::request_to("http://127.0.0.1:1/delayed_signature", spend.pset, nonces);
        request_times.push_back(micros(Clock::now() - start));
        if (!request) {
            fmt::print(stderr, "request failed: {}\n", request.error().what());
            std::exit(1);
        }
        const codec::json::RawValue answer{spend.cosigner.answer(request->body.text)};
        const auto checked = Clock::now();
        auto tx = request->response(answer);
        response_times.push_back(micros(Clock::now() - checked));
        if (!tx) {
            fmt::print(stderr, "response failed: {}\n", tx.error().what());
            std::exit(1);
        }
    }
    std::sort(request_times.begin(), request_times.end());
    std::sort(response_times.begin(), response_times.end());
    const double request_us = request_times[kRounds / 2];
    const double response_us = response_times[kRounds / 2];
    fmt::print(
        "{:4} AMP0 inputs: cosign::request {:9.1f} us, Request::response {:9.1f} us "
        "({:.1f} us per input)\n",
        inputs, request_us, response_us, response_us / static_cast<double>(inputs));
}

}  // namespace

int main() {
    run(20);
    run(200);
    return 0;
}
