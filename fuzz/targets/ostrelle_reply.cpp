// What the transfer service answers: its rates and a created pipe, then the quotes and texts the
// send page makes of them, and the failure texts of its refusals.
#include <cstdint>
#include <limits>

#include "fuzz/harness/target.h"
#include "platform/codec/src/json/codec.h"
#include "velmarin_wallet/src/ostrelle.h"

namespace {

namespace ostrelle = velmarin_wallet::ostrelle;
using ostrelle::Chain;

// Puts one text through the wallet's readers of transfer service answers. The raw text first goes
// to the readers of failure texts and of addresses; if it is also JSON, it is tried both as rates
// and as a created pipe. Rates that parse go on to check_info, which computes payouts and quotes
// from them, and a pipe must carry a usable deposit address. The seeds give both kinds of JSON
// answer, along with plain texts that stop at the JSON reader.
constexpr Chain kChains[] = {Chain::Liquid, Chain::Tron, Chain::Ethereum, Chain::Solana};

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
// count as below 0x20. An empty text gives false, so the caller tests for that itself.
bool has_control(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    }
    return false;
}

void check_info(const ostrelle::Info& info) {
    const auto liquid = info.assets.find(Chain::Liquid);
    FUZZ_CHECK(liquid != info.assets.end() && liquid->second.decimals == 8,
               "rates without Liquid USDt of 8 decimals");
    for (const auto& [chain, asset] : info.assets) {
        FUZZ_CHECK(asset.decimals <= 18, "an asset of more than 18 decimals");
    }
    (void)info.liquid_usdt();
    for (const auto& direction : info.directions) {
        (void)ostrelle::format_spread(direction.spread_bps);
        // Zero and one are the low edge, and the largest 64-bit amount is where adding a fee or
        // scaling by a spread could overflow. The payouts are dropped, since the call itself is
        // under test.
        for (const std::uint64_t amount :
             {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{100'000'000},
              std::numeric_limits<std::uint64_t>::max()}) {
            (void)ostrelle::payout(info, direction, amount, direction.network_fee);
        }
    }
    // All four chains are asked for, whether or not the rates list them, so a quote may be refused
    // but must then say why.
    for (const Chain target : kChains) {
        for (const std::uint64_t amount : {std::uint64_t{1}, std::uint64_t{2'000'000'000},
                                           std::numeric_limits<std::uint64_t>::max()}) {
            const auto quote =
                ostrelle::send_quote(info, target, amount, std::nullopt, std::nullopt);
            if (quote) {
                const std::string text = ostrelle::format_units(*quote, info.decimals(target));
                FUZZ_CHECK(text.find('.') != std::string::npos, "an amount without its decimals");
            } else {
                FUZZ_CHECK(!quote.error().text.empty(), "a refused quote without its reason");
            }
        }
    }
}

void run(fuzz::Input input) {
    const std::string_view text = fuzz::as_text(input);
    (void)ostrelle::explain_error(text);
    (void)ostrelle::detect_chain(text);
    const auto answer = codec::json::read<ostrelle::JsonValue>(text);
    if (!answer) return;
    (void)ostrelle::string_u64(*answer);
    if (const auto info = ostrelle::Info::parse(*answer)) {
        check_info(*info);
    } else {
        FUZZ_CHECK(!info.error().text.empty(), "refused rates without a reason");
    }
    if (const auto pipe = ostrelle::PipeCreated::parse(*answer)) {
        FUZZ_CHECK(!pipe->deposit_address.empty() && !has_control(pipe->deposit_address),
                   "a deposit address that is empty or holds a control character");
    }
}

void seeds(fuzz::Seeds& out) {
    const std::string assets =
        R"({"liquid":{"id":"ce091c998b83c78bb71a632313ba3760f1763d9cfcffae02258ffa9865a37bd2",)"
        R"("decimals":8},"tron":{"id":"TR7","decimals":6},"ethereum":{"id":"0xdac1","decimals":6},)"
        R"("solana":{"id":"Es9","decimals":6}})";
    // Numbers come both bare and as strings, one with a plus sign. The last direction has the
    // largest 64-bit fee and a spread of 12345 basis points, which is more than the whole amount.
    out.add(
        "info",
        R"({"directions":[{"from":"liquid","to":"tron","spreadBps":"50",)"
        R"("networkFee":1000000,"minPayout":"2","expectedSeconds":"90",)"
        R"("fees":{"new":{"networkFee":"7","minPayout":8}}},)"
        R"({"from":"tron","to":"liquid","spreadBps":0,"networkFee":"0","minPayout":"+1",)"
        R"("available":false,"paused":true},)"
        R"({"from":"liquid","to":"ethereum","spreadBps":12345,"networkFee":"18446744073709551615",)"
        R"("minPayout":0}],"assets":)" +
            assets + "}");
    // 19 decimals is one above the bound of 18 in check_info, and not the 8 asked of Liquid.
    out.add("info-decimals", R"({"directions":[],"assets":{"liquid":{"id":"x","decimals":19}}})");
    out.add("pipe", R"({"depositAddress":"TJRyWwFs9wTFGZg3JbrVriFbNfCug5tDeC","networkFee":"1",)"
                    R"("minPayout":2,"expectedSeconds":"600"})");
    // The JSON escape decodes to the byte 0x07, which has_control counts as a control character.
    out.add("pipe-control", "{\"depositAddress\":\"a\\u0007b\"}");
    out.add("address-ethereum", "0xdAC17F958D2ee523a2206206994597C13D831ec7");
    out.add("refusal", "451: not in your country");
}

}  // namespace

VELMARIN_FUZZ_TARGET(ostrelle_reply, run, seeds);
