// The time of one Liquid coin selection over a wallet of 5,000 coins (L-BTC and two assets), as
// the send page pays it each time the user changes an amount: it must stay well below what a
// typist notices (50 ms). The change-free searches are bounded by their move limit, so the worst
// case is a wallet where every search runs to that limit. The payjoin selection tries every
// prefix of the fee-asset coins twice, so its time must grow in line with their number. The
// Bitcoin selection is timed on 5,000 coins whose change-free search runs to its move limit.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/elements/src/network.h"
#include "velmarin_common/src/btc_select.h"
#include "velmarin_common/src/coin_select.h"
#include "velmarin_common/src/utxo_select.h"
#include "velmarin_common/src/utxo_select/payjoin.h"

namespace {

using namespace velmarin_common::utxo_select;
namespace payjoin = velmarin_common::utxo_select::payjoin;
using Clock = std::chrono::steady_clock;

const AssetId kLbtc = elements::network_params(elements::Network::Liquid).policy_asset;

AssetId asset(std::uint8_t n) {
    AssetId id;
    id.bytes.fill(n);
    return id;
}
const AssetId kGold = asset(0x0a);
const AssetId kSilver = asset(0xb0);

Utxo coin(WalletType wallet, const AssetId& id, std::uint64_t value, std::uint32_t n) {
    Txid txid;
    for (std::size_t i = 0; i < 4; ++i) txid.bytes[i] = static_cast<std::uint8_t>(n >> (8 * i));
    return {wallet, id, value, txid, n % 3};
}

Recipient pay(const AssetId& id, std::uint64_t amount) {
    return {RecipientAddress::unknown(WalletType::Native), id, amount};
}

// 3,000 L-BTC coins and 1,000 of each asset with amounts of every size, over all account kinds.
Args mixed_wallet() {
    std::mt19937_64 random(5);
    std::uniform_int_distribution<std::uint64_t> amount(1'000, 5'000'000);
    const WalletType kinds[] = {WalletType::Native, WalletType::Nested, WalletType::AMP2,
                                WalletType::AMP};
    Args args;
    args.policy_asset = kLbtc;
    for (std::uint32_t n = 0; n < 5'000; ++n) {
        const AssetId& id = n < 3'000 ? kLbtc : n < 4'000 ? kGold : kSilver;
        args.utxos.push_back(coin(kinds[n % 4], id, amount(random), n));
    }
    args.recipients = {pay(kLbtc, 12'345'678), pay(kGold, 7'654'321), pay(kSilver, 1'111'111)};
    return args;
}

// Coins of one amount each: a selection either falls short or overshoots the window, and the
// search turns over the same choices until it reaches its move limit, for L-BTC and both assets.
Args uniform_wallet() {
    Args args;
    args.policy_asset = kLbtc;
    for (std::uint32_t n = 0; n < 5'000; ++n) {
        const AssetId& id = n < 3'000 ? kLbtc : n < 4'000 ? kGold : kSilver;
        args.utxos.push_back(coin(WalletType::Native, id, 1'000'000, n));
    }
    args.recipients = {pay(kLbtc, 1'500'000), pay(kGold, 1'500'000), pay(kSilver, 2'500'000)};
    return args;
}

struct Case {
    std::string name;
    Args args;
};

// `count` fee-asset coins of every size over all account kinds, and a payment small enough that
// every prefix of them is a candidate whose fee is worked out, in both passes.
payjoin::Args payjoin_wallet(std::uint32_t count) {
    std::mt19937_64 random(11);
    std::uniform_int_distribution<std::uint64_t> amount(1, 1'000);
    const WalletType kinds[] = {WalletType::Native, WalletType::Nested, WalletType::AMP2,
                                WalletType::AMP};
    payjoin::Args args;
    args.policy_asset = kLbtc;
    args.fee_asset = kGold;
    for (std::uint32_t n = 0; n < count; ++n) {
        args.utxos.push_back(coin(kinds[n % 4], kGold, amount(random), n));
    }
    args.recipients = {pay(kGold, 50)};
    args.server_utxos = {coin(WalletType::Native, kLbtc, 50'000'000, count + 1),
                         coin(WalletType::Native, kLbtc, 90'000'000, count + 2)};
    args.price = 0.5;
    args.fixed_fee = 10;
    return args;
}

double payjoin_ms_per_call(const payjoin::Args& args, int calls) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) {
        auto result = payjoin::select(args);
        if (!result) {
            std::fprintf(stderr, "payjoin selection failed: %s\n", result.error().what().c_str());
            std::exit(1);
        }
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / calls;
}

double ms_per_call(const Args& args, int calls) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) {
        auto result = select(args);
        if (!result) {
            std::fprintf(stderr, "selection failed: %s\n", result.error().what().c_str());
            std::exit(1);
        }
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / calls;
}

// 5,000 P2WPKH coins of 0.01 BTC and a payment of 0.015 BTC at 1 sat/WU: every sum of coins
// misses the change-free window, so the search turns over the same choices to its move limit
// before the largest coins are taken.
velmarin_common::btc_select::Args bitcoin_wallet() {
    namespace btc = velmarin_common::btc_select;
    btc::Args args;
    for (std::uint32_t n = 0; n < 5'000; ++n) {
        bitcoin::Txid txid;
        for (std::size_t i = 0; i < 4; ++i) {
            txid.bytes[i] = static_cast<std::uint8_t>(n >> (8 * i));
        }
        args.utxos.push_back({btc::ScriptType::P2wpkh, 1'000'000, {txid, n % 3}});
    }
    args.recipients = {
        {btc::placeholder_address(btc::ScriptType::P2wpkh, bitcoin::Network::Bitcoin), 1'500'000}};
    args.change = btc::ScriptType::P2wpkh;
    args.fee_rate = 1000;
    return args;
}

double bitcoin_ms_per_call(const velmarin_common::btc_select::Args& args, int calls) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) {
        auto result = velmarin_common::btc_select::select(args);
        if (!result) {
            std::fprintf(stderr, "bitcoin selection failed: %s\n", result.error().what().c_str());
            std::exit(1);
        }
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / calls;
}

}  // namespace

int main() {
    std::vector<Case> cases;
    cases.push_back({"5,000 coins of mixed amounts", mixed_wallet()});
    Args deduct = mixed_wallet();
    deduct.deduct_fee = 0;
    cases.push_back({"the same, fee deducted from the L-BTC recipient", deduct});
    Args all = mixed_wallet();
    all.use_all_utxos = true;
    cases.push_back({"the same, spending every coin", all});
    cases.push_back(
        {"5,000 coins of one amount (every search to its move limit)", uniform_wallet()});

    // The limit is reached in the uniform wallet: the plain search over its L-BTC coins alone
    // costs as much as a whole selection there.
    const Args uniform = uniform_wallet();
    std::vector<std::uint64_t> worth;
    for (const auto& u : uniform.utxos) {
        if (u.asset_id == kLbtc) worth.push_back(u.value * 40 - input_weight(u.wallet));
    }
    const auto start = Clock::now();
    const auto found = velmarin_common::coin_select::in_range(60'000'000, 266, 0, worth);
    const double search_ms =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count();

    for (const auto& c : cases) ms_per_call(c.args, 3);  // warm up
    std::printf("Liquid coin selection, time per call (target: under 50 ms)\n");
    for (const auto& c : cases) {
        std::printf("  %-62s %8.2f ms\n", c.name.c_str(), ms_per_call(c.args, 20));
    }
    std::printf(
        "  one change-free search of 3,000 L-BTC coins to its limit of %zu moves: %.2f ms"
        " (%s)\n",
        velmarin_common::coin_select::kMaxMoves, search_ms,
        found ? "found a selection" : "found none");

    std::printf("Payjoin coin selection, time per call (target: under 50 ms at 5,000)\n");
    double previous = 0;
    for (const std::uint32_t count : {1'000u, 5'000u}) {
        const auto args = payjoin_wallet(count);
        payjoin_ms_per_call(args, 3);  // warm up
        const double ms = payjoin_ms_per_call(args, 20);
        std::printf("  %-62s %8.2f ms", (std::to_string(count) + " fee-asset coins").c_str(), ms);
        if (previous > 0) std::printf("  (%.1f times the time of 1,000)", ms / previous);
        std::printf("\n");
        previous = ms;
    }

    const auto bitcoin = bitcoin_wallet();
    bitcoin_ms_per_call(bitcoin, 3);  // warm up
    std::printf("Bitcoin coin selection, time per call (target: under 50 ms)\n");
    std::printf("  %-62s %8.2f ms\n", "5,000 coins, change-free search to its move limit",
                bitcoin_ms_per_call(bitcoin, 20));
    return 0;
}
