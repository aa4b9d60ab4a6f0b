// The swap PSET that the instant swap's tests accept: a regtest swap of 60,000 L-BTC units for
// 30,000,000 USDt units made for the native SegWit account of the test phrase, as a trading
// server would send it, with what the server sends beside it (the ephemeral keys of the wallet's
// two outputs) and what the wallet offered (its coin, from the funding transaction). The PSET has
// the wallet's input and a dealer's input, the blinded receive and change outputs, the dealer's
// blinded output and the fee. Variants break it one way each. The server's side is made the way
// a trading server makes it: the project's own blinding (blind_pset), then the wallet's two
// outputs proven again with the ephemeral keys the server hands out.
//
// The fixture is swap_pset.txt beside this folder's CMakeLists.txt, one "name<TAB>value" per
// line, made once by swap_pset_gen; the reader checks it whole.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/elements/src/address.h"
#include "platform/elements/src/chain_ids.h"
#include "velmarin_api/src/mkt/quote.h"
#include "velmarin_api/src/utxo.h"

namespace testing_swap_pset {

inline constexpr std::string_view kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
    "about";

// The variants of the PSET, by name.
inline constexpr std::string_view kExact = "exact";
inline constexpr std::string_view kOneUnitShort = "one_unit_short";   // receives 1 unit less
inline constexpr std::string_view kWrongAsset = "wrong_asset";        // receives another asset
inline constexpr std::string_view kNoChange = "no_change";            // change paid to the dealer
inline constexpr std::string_view kCorruptBase64 = "corrupt_base64";  // a character out of base64
inline constexpr std::string_view kTruncated = "truncated";           // the bytes cut short
inline constexpr std::string_view kVariants[] = {kExact,    kOneUnitShort,  kWrongAsset,
                                                 kNoChange, kCorruptBase64, kTruncated};

// The quote the PSET carries out: the wallet sells `base_amount` L-BTC plus the fees (charged in
// L-BTC) for `quote_amount` USDt.
struct Quote {
    std::uint64_t base_amount = 0;
    std::uint64_t quote_amount = 0;
    std::uint64_t server_fee = 0;
    std::uint64_t fixed_fee = 0;
    // What leaves and what reaches the wallet.
    std::uint64_t deliver_amount() const { return base_amount + server_fee + fixed_fee; }
    std::uint64_t receive_amount() const { return quote_amount; }
};

struct Fixture {
    std::string descriptor;  // the account's, with its blinding key
    std::string receive_address;
    std::string change_address;
    std::uint32_t receive_index = 0;  // on the external chain
    std::uint32_t change_index = 0;   // on the internal chain
    elements::AssetId deliver_asset;  // regtest L-BTC
    elements::AssetId receive_asset;  // regtest USDt
    Quote quote;
    // The 64 hexadecimal digits of each key, as get_quote carries them.
    std::string receive_ephemeral_sk;
    std::string change_ephemeral_sk;
    base::Bytes funding_tx;  // pays the offered coins, to the first receive address
    std::vector<velmarin_api::Utxo> offered;
    std::map<std::string, std::string, std::less<>> psets;  // base64 text by variant

    elements::Address receive() const;
    elements::Address change() const;
    const std::string& pset(std::string_view variant) const;
    // The get_quote answer with the variant's PSET.
    velmarin_api::mkt::GetQuoteResponse get_quote(std::string_view variant) const;
};

// A new fixture, blinded afresh: the wallet's L-BTC paid to it in `wallet_coins` coins of one
// funding transaction, all of them spent by the swap. What swap_pset_gen writes is make(1).
Fixture make(std::size_t wallet_coins = 1);

// Reads the fixture; a missing or malformed line is an error naming it.
std::expected<Fixture, std::string> read(const std::filesystem::path& file);
// The committed fixture, read once; a broken fixture aborts the test program with its error.
const Fixture& committed();
// The fixture's text, as read() reads it.
std::string write(const Fixture& fixture);

}  // namespace testing_swap_pset
