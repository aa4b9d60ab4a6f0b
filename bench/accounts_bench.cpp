// The costs that the add-wallet and history views pay for watch-only texts and amounts: the
// add-wallet model reads the whole text again on every change, so reading a seven-account export
// or its seven descriptors pasted must stay under 2 ms; a paste of up to 1 MiB (the reader's
// limit) must cost time in proportion to its length; and formatting one amount must stay under
// 200 ns, since a history view formats thousands of them.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support.h"
#include "velmarin_wallet/src/account.h"
#include "velmarin_wallet/src/amount.h"
#include "velmarin_wallet/src/watch_only.h"

namespace {

using bench::best_seconds;
using namespace velmarin_wallet;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// A testnet wallet of every kind: four Liquid accounts (AMP0 in the kit's form) and three
// Bitcoin ones, with its AMP0 login.
watch_only::Export seven_accounts() {
    const auto mnemonic = *bitcoin::Mnemonic::parse(kPhrase);
    const auto signer = *account::sw_signer(network::Network::Testnet, mnemonic);
    const account::AccountSelection all{true, true, false, true, true, true, true};
    watch_only::Export wallet{
        watch_only::FileAmp0{"GA2zxWdhAYtREeYCVFTGRhHQmYMPAP", "watcher",
                             base::Secret<std::string>("password"), 1},
        *account::build_descriptors(signer, network::Network::Testnet, all),
        *account::build_btc_descriptors(signer, network::Network::Testnet, all),
        network::Network::Testnet};
    const auto service = *bitcoin::Xpriv::from_seed(base::Bytes(32, 1), bitcoin::NetworkKind::Test);
    std::string origin = "[0557d83a/3";
    for (int i = 1; i < 34; ++i) origin += "/" + std::to_string(i);
    const std::string amp0 =
        "ct(slip77(" + std::string(64, '1') + "),elsh(wsh(multi(2," + origin + "]" +
        service.to_xpub().to_string() + "/*," +
        signer.derive_xpub(*bitcoin::DerivationPath::parse("m/3h"))->to_string() + "/*))))";
    wallet.liquid.emplace(account::Account::Amp0,
                          *zorv_purse::descriptor::PurseDescriptor::from_str(amp0));
    return wallet;
}

}  // namespace

int main() {
    const watch_only::Export wallet = seven_accounts();
    const auto file = wallet.to_json();
    std::string pasted;
    // The AMP0 line is read in full too, and then refused: it needs the file's login.
    for (const auto& [kind, descriptor] : wallet.liquid) pasted += descriptor.to_string() + "\n";
    for (const auto& [kind, descriptor] : wallet.bitcoin) pasted += descriptor + "\n";
    if (!watch_only::parse(file.expose()).wallet || watch_only::parse(pasted).found.size() != 6) {
        std::fprintf(stderr, "the bench's texts do not read\n");
        return 1;
    }

    const double file_time = best_seconds(50, [&] { (void)watch_only::parse(file.expose()); });
    const double pasted_time = best_seconds(50, [&] { (void)watch_only::parse(pasted); });
    std::printf("parse of a seven-account export (%zu bytes): %.3f ms (limit 2 ms)\n",
                file.expose().size(), file_time * 1e3);
    std::printf("parse of the seven descriptors pasted (%zu bytes): %.3f ms (limit 2 ms)\n",
                pasted.size(), pasted_time * 1e3);

    // Repeated lines: each is read in full, the kind found again and recorded as a duplicate.
    const auto repeated = [&](std::size_t size) {
        std::string text;
        while (text.size() < size) text += pasted;
        return text;
    };
    const std::string small = repeated(100 << 10);
    const std::string large = repeated(1 << 20);
    const double small_time = best_seconds(5, [&] { (void)watch_only::parse(small); });
    const double large_time = best_seconds(3, [&] { (void)watch_only::parse(large); });
    std::printf("parse of a %zu-byte paste: %.1f ms\n", small.size(), small_time * 1e3);
    std::printf("parse of a %zu-byte paste: %.1f ms (%.1fx for %.1fx the text; limit 12x)\n",
                large.size(), large_time * 1e3, large_time / small_time,
                static_cast<double>(large.size()) / static_cast<double>(small.size()));

    // Amounts of every size and precision, as a history view formats them.
    std::vector<std::uint64_t> amounts;
    std::uint64_t x = 88172645463325252u;
    for (int i = 0; i < 4096; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        amounts.push_back(x >> (x % 64));
    }
    const auto precision = *amount::AssetPrecision::try_from(8);
    std::size_t length = 0;
    const int kRepeats = 200;
    const double format_time = best_seconds(5, [&] {
        for (int r = 0; r < kRepeats; ++r) {
            for (std::uint64_t a : amounts) length += amount::format_amount(a, precision).size();
        }
    });
    std::printf("format_amount: %.1f ns per call (limit 200 ns; %zu characters)\n",
                format_time * 1e9 / (kRepeats * static_cast<double>(amounts.size())), length);
    return 0;
}
